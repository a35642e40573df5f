"""The lines of the table."""
import statistics

from bench.stage import Cost

LAYOUT = "{:<46} {:>10}  {:<31} {:>8}  {:<9} {}"
HEADER = LAYOUT.format("figure", "measured", "beside", "result", "target", "").rstrip()


def median(costs):
    return Cost(statistics.median(cost.wall for cost in costs), statistics.median(cost.processor for cost in costs))


def ms(seconds):
    return f"{seconds * 1000:.3f} ms"


def row(figure, measured, beside="", result=None, unit="x", at_most=None, at_least=None):
    target = verdict = ""
    if at_most or at_least:
        target = f"<= {at_most} {unit}" if at_most else f">= {at_least} {unit}"
        verdict = "ok" if (at_least or result) <= result <= (at_most or result) else "MISSED"
    shown = "" if result is None else f"{result:.2f} {unit}"
    return LAYOUT.format(figure, measured, beside, shown, target, verdict).rstrip()


def growth(figure, large, small, small_case, at_most):
    """Processor time has a line too: a fixed wait weighs on the small case, and could hide a growing cost."""
    for name, of_large, of_small in (figure, large.wall, small.wall), ("  processor", large.processor, small.processor):
        yield row(name, ms(of_large), f"{ms(of_small)} {small_case}", of_large / of_small, at_most=at_most)
