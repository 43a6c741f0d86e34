// Clean-up that an earlier failure cannot cut short. A test that starts processes must end them
// however it fails: one left running (an X server, a compositor) keeps the test runner waiting
// for ever, and a folder left locked outlives the machine's temporary-file cleaning.

// Runs every step in order, each whatever the steps before it threw, then throws what went wrong:
// the one error, or an AggregateError of all when several failed. A step may be a function or a
// falsy value (a clean-up that does not apply), and may return a promise.
export async function cleanUp(...steps) {
  const errors = [];
  for (const step of steps) {
    if (!step) continue;
    try {
      await step();
    } catch (error) {
      errors.push(error);
    }
  }
  if (errors.length === 1) throw errors[0];
  if (errors.length > 1) throw new AggregateError(errors, `${errors.length} clean-up steps failed: ${errors.map((e) => e?.message ?? e).join("; ")}`);
}

// Builds `owner` with `build(owner)` and gives it back; when the build throws, `owner.stop()`
// ends what had been started so far and the build's error goes on (with the stop's, if that
// failed too). For a desktop or session whose start runs several steps after its first process.
export async function stoppedOnThrow(owner, build) {
  try {
    await build(owner);
    return owner;
  } catch (error) {
    await cleanUp(() => { throw error; }, () => owner.stop());
    throw error; // not reached: cleanUp throws
  }
}
