#pragma once
// One segment of a download, handed by the controller to its worker, which owns and frees it.
#include "engine/FileVersion.h"
#include "platform/core/CString.h"

struct SegmentParam {
    CString strUrl;       // the URL as the user typed it
    CString strProbedUrl; // where the size probe ended after its redirects, asked first
    CString strFilePath;  // the full path of the target file
    LONG nStart = 0;      // first byte of the range
    LONG nEnd = 0;        // last byte of the range, as sent
    UINT nFileSize = 0;   // the probed size, against which the server's answer is checked
    UINT nDownloadId = 0; // the download this segment belongs to (BeginDownloadState)
    FileVersion version;  // the file version the size probe saw, which every range must be of
};
