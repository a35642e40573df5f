/** A refusal or a lost connection, worded for the user. Any other exception is a bug, and is never swallowed. */
export class Failure extends Error {
  constructor(message, code = 0, hint = "") {
    super(message);
    this.code = code;
    this.hint = hint;
  }
}

export const Results = Object.freeze({
  invalidSession: 100,
  invalidResource: 102,
  longRunningTask: 107,
  unavailable: 503,
});

export function unreachable() {
  return new Failure("Orvan does not answer.");
}

/** The answer, unless it says that the server refused. */
export function accepted(answer) {
  if (answer.success !== false) return answer;
  const note = answer.note ?? "The request was refused.";
  throw new Failure(answer.hint ? `${note} (${answer.hint})` : note, answer.event, answer.hint);
}

/** For `catch`: hands a Failure to the handler, if there is one, and throws anything else again. */
export function onFailure(handler) {
  return (error) => {
    if (!(error instanceof Failure)) throw error;
    return handler?.(error);
  };
}

/** Runs background work, whose Failure nobody need be told. */
export async function quietly(task) {
  try {
    await task();
  } catch (error) {
    onFailure()(error);
  }
}
