/*
 * Adds up inclusive lengths: 0-9 and 20-24 give 10 + 5 = 15.
 */
#include "engine/ByteRange.h"

ULONGLONG BytesIn(const std::vector<ByteRange>& ranges) {
    ULONGLONG nBytes = 0;
    for (const ByteRange& range : ranges) {
        nBytes += range.Length();
    }
    return nBytes;
}
