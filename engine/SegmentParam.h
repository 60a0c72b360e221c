#pragma once
// One segment of a download, handed by the controller to its worker, which owns and frees it.
#include "engine/ByteRange.h"
#include "engine/RangeAnswer.h"
#include "platform/core/CFile.h"
#include "platform/core/CString.h"

#include <memory>

class DownloadDigest;
class RangeScheduler;
class WrittenRanges;

struct SegmentParam {
    CString strUrl;       // the URL as the user typed it
    CString strProbedUrl; // where the size probe ended after its redirects, asked first
    CString strFilePath;  // the full path of the target file
    ByteRange range;      // the worker's planned range, nStart to nEnd; later ones come from
                          // the scheduler
    ProbedFile file;      // the size and version the probe saw, which every answer must match
    UINT nDownloadId = 0; // the download this segment belongs to (BeginDownloadState)
    // Where the range is written: the controller's mFile, which takes the target's name only
    // once it is whole. Shared rather than reopened, since an unnamed file has no name to
    // open it by; g_csFile serialises every use.
    std::shared_ptr<CFile> pFile;
    // What is left of the download, shared by its workers.
    std::shared_ptr<RangeScheduler> pScheduler;
    // What the file holds, which its record may claim: added to after each write.
    std::shared_ptr<WrittenRanges> pWritten;
    // The digests the download's answers state, which each answer taken adds to.
    std::shared_ptr<DownloadDigest> pDigest;
};
