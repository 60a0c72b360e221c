#pragma once
// A program started with standard input, output or error closed (`torvane 2>&-`) would
// hand the number of a closed one to the next file it opens: its messages to standard
// error would then land in that file (the proxy's configuration, say) or on a socket (its
// keeper's). Call once at start, before anything opens a descriptor: each of 0, 1 and 2 that
// is closed is opened on /dev/null. False when one could not be.
bool OpenClosedStandardStreams();
