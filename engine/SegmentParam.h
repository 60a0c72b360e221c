#pragma once
// One segment of a download, handed by the controller to its worker, which owns and frees it.
#include "engine/ProbedFile.h"
#include "platform/core/CFile.h"
#include "platform/core/CString.h"

#include <cstddef>
#include <memory>

class DownloadDigest;
class RangeScheduler;
class RunningWorkers;

struct SegmentParam {
    CString strUrl;       // the URL as the user typed it
    CString strProbedUrl; // where the size probe ended after its redirects, asked first
    CString strFilePath;  // the full path of the target file
    // The worker's planned piece in the scheduler, which holds its range (the first byte and
    // the last); the worker's later work comes from the scheduler too.
    std::size_t nPiece = 0;
    ProbedFile file;      // the size and version the probe saw, which every answer must match
    UINT nDownloadId = 0; // the download this segment belongs to (BeginDownload)
    // Where the range is written: the controller's part file, which takes the target's name
    // only once it is whole. Shared rather than reopened, since an unnamed file has no name to
    // open it by.
    std::shared_ptr<CFile> pFile;
    // The record of the download's bytes, shared by its workers: what is asked, brought and
    // written.
    std::shared_ptr<RangeScheduler> pScheduler;
    // Brought down by the worker as it ends.
    std::shared_ptr<RunningWorkers> pWorkers;
    // The digests the download's answers state, which each answer taken adds to.
    std::shared_ptr<DownloadDigest> pDigest;
};
