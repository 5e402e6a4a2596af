#pragma once

// How late the interface thread's event loop runs, for bench/stall.sh. Off unless the
// environment variable ZELBRIN_STALL_PROBE names a file; then a 10 ms timer on this thread notes
// each tick, and the file gets one line per tick, "<steady clock ms> <lateness ms>" (appended
// every second and at exit), and a last line summing the run up. The first tick's lateness is
// the time from this call to the event loop's first turn. Call once the application exists.
void startStallProbe();
