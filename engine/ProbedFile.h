#pragma once
// What the size probe learnt of the file: every answer is judged against it, and the download
// is planned by it.
#include "engine/AnswerDigests.h"
#include "engine/FileVersion.h"

struct ProbedFile {
    ULONGLONG nFileSize = 0; // the size, when known
    FileVersion version;     // the validators the probe's answer named
    // False for a body without a length (chunked, or ended by the connection's close): the
    // size is known only once it has all arrived.
    bool bSizeKnown = true;
    // False for a server that answered a ranged GET with the whole file: one connection.
    bool bRanges = true;
    AnswerDigests digests = {}; // the digests of the whole file the probe's answer stated
};
