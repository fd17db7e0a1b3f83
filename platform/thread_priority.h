#pragma once
// Background threads of a batch run at normal scheduling with a nice value of 10: they yield to the window
// and to other programs without being starved when the machine is busy (SCHED_IDLE would starve them).

// Lowers the calling thread to nice 10 (a thread already lower is left alone). Threads it starts later
// inherit the value. False when the system refused.
bool LowerThisThreadPriority();

// The calling thread's nice value.
int ThisThreadNice();
