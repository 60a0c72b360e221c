#pragma once
// For a process people leave open: glibc serves every block from 128 KiB up straight from
// mmap and unmaps it at free, for the whole run. By default glibc raises that threshold at
// the first free of such a block and from then on serves blocks below it from arenas,
// which keep what is freed into them (libcurl's 512 KiB receive buffer of each request,
// for one). Call once at start, before other threads; false when glibc refused. Under
// AddressSanitizer, whose allocator replaces glibc's, there is nothing to fix: true.
bool FixMallocMmapThreshold();
