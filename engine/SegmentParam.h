#pragma once
// One segment of a download, handed by the controller to its worker, which owns and frees it.
#include "engine/FileVersion.h"
#include "platform/core/CString.h"
#include "platform/core/PartFile.h"

#include <memory>

struct SegmentParam {
    CString strUrl;          // the URL as the user typed it
    CString strProbedUrl;    // where the size probe ended after its redirects, asked first
    CString strFilePath;     // the full path of the target file
    LONGLONG nStart = 0;     // first byte of the range
    LONGLONG nEnd = 0;       // last byte of the range, as sent
    ULONGLONG nFileSize = 0; // the probed size, against which the server's answer is checked
    UINT nDownloadId = 0;    // the download this segment belongs to (BeginDownloadState)
    FileVersion version;     // the file version the size probe saw, which every range must be of
    // Where the range is written: the download's file, which takes the target's name only
    // once it is whole.
    std::shared_ptr<PartFile> pPartFile;
};
