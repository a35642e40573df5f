"""Active, connected to both peers, and with nothing to do."""
import time

from bench.stage import Stage
from bench.table import row

SECONDS = 60  # long enough for the polls and the heartbeat to be in it


def idle(_):
    with Stage() as stage:
        stage.start_exchange()
        stage.wait_for_rest()
        began = stage.now()
        time.sleep(SECONDS)
        cost, megabytes = stage.now() - began, stage.megabytes()
    yield row("memory when idle", f"{megabytes:.1f} MB", "", megabytes, "MB", 25)
    yield row("processor when idle and active", f"{cost.processor * 1000:.1f} ms", f"{cost.wall:.0f} s on the clock",
              100 * cost.processor / cost.wall, "%", 0.5)
