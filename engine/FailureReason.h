#pragma once
// Why a download failed, as its message box and standard error say it: a lead-in in the
// user's words, then the detail as it came (a status line, libcurl's text, the system's error),
// so that a user can act on it and a bug report can quote it.
#include "engine/ByteRange.h"
#include "engine/DigestAlgorithm.h"
#include "platform/core/CString.h"
#include "platform/core/ComError.h"

// A request that failed: the lead-in its result calls for, then the request object's own
// account ("无法连接：Couldn't connect to server").
CString RequestFailureReason(const _com_error& e);

// A status line as a user reads it: "404 Not Found", or "404" without a reason phrase.
QString StatusLineText(LONG nStatus, const CString& strStatusText);

// An answer whose status ends the download: "服务器回答：404 Not Found".
CString StatusFailureReason(LONG nStatus, const CString& strStatusText);

// The system's words for nOsError ("No space left on device").
QString SystemErrorText(int nOsError);

// A file operation on strPath that failed with nOsError:
// "写入文件失败：No space left on device（/home/a/file.iso）".
CString FileFailureReason(const CString& strLeadIn, int nOsError, const CString& strPath);

// A folder whose file system has too little room for the file.
CString DiskRoomReason(ULONGLONG nNeeded, ULONGLONG nAvailable, const CString& strFolder);

// A worker's reason with the range it was fetching: "…（范围 bytes=0-33）", or "bytes=0-" for a
// file whose end is not known.
CString WithRange(const CString& strReason, const AskedRange& range);

// A reason with the retries made before it ended the download: "…（已重试 5 次）"; the
// reason alone when there were none.
CString WithRetries(const CString& strReason, UINT nRetries);

// A whole file whose digest is not the one its server stated:
// "下载的文件与服务器给出的摘要不符：SHA-256 应为 0a1b2c3d…，实为 4e5f6a7b…".
CString DigestMismatchReason(const StatedDigest& expected, const QByteArray& actual);
