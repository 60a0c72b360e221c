#pragma once
// The signals that ask a program to end (SIGINT from Ctrl-C, SIGTERM, SIGHUP), taken when the
// program is ready for them rather than at any instruction, so that a download can record
// what it has before the program ends.

// Blocks those signals in the calling thread and in every thread it starts from then on; call
// first thing in main, before any thread is started.
void BlockTerminationSignals();

// The termination signal pending, taken, or 0 when none is. Once one is taken, the next one
// ends the program at once, as if nothing had been blocked: a user who asks twice means it.
int TakeTerminationSignal();
