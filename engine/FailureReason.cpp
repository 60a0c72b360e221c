/*
 * Builds the texts that tell a user why a download failed. Several are a lead-in and a detail put
 * together by Joined; WithRange and WithRetries append a bracketed note to a finished reason. The
 * functions work on their arguments alone and keep nothing between calls.
 */
#include "engine/FailureReason.h"

#include <cstring>

namespace {

// The words for what a request's result means; libcurl's text follows them.
const wchar_t* RequestLeadIn(HRESULT hr) {
    // Results without words of their own get the general phrase, so the caller has a lead-in for
    // whatever code arrives.
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_NAME_NOT_RESOLVED):
        return L"无法解析主机名";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT):
        return L"无法连接";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_SECURE_FAILURE):
        return L"安全连接失败";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT):
        return L"服务器停止发送";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_CONNECTION_ERROR):
        return L"连接中断";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_SERVER_RESPONSE):
        return L"服务器的回答无效";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_URL):
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME):
        return L"地址无效";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_REDIRECT_FAILED):
        return L"重定向失败";
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_OPERATION_CANCELLED):
        return L"请求已取消";
    case E_OUTOFMEMORY:
        return L"内存不足";
    default:
        return L"请求失败";
    }
}

QString Joined(const QString& strLeadIn, const QString& strDetail) {
    return strLeadIn + QStringLiteral("：") + strDetail;
}

} // namespace

QString SystemErrorText(int nOsError) {
    char szBuffer[256] = {};
    // The returned pointer is read, not szBuffer: the GNU strerror_r may return a fixed text and
    // leave the buffer untouched.
    return QString::fromLocal8Bit(strerror_r(nOsError, szBuffer, sizeof(szBuffer)));
}

// Without a description the result itself is the detail, in hex padded to eight digits:
// E_OUTOFMEMORY reads 0x8007000e. The cast to DWORD keeps a failure code, negative as an HRESULT,
// at its 32 bits.
CString RequestFailureReason(const _com_error& e) {
    // Failures found before any exchange (an address refused by Open) come without words.
    const QString strDetail =
        e.Description().IsEmpty()
            ? QStringLiteral("0x%1").arg(static_cast<DWORD>(e.Error()), 8, 16, QLatin1Char('0'))
            : e.Description().ToQString();
    return CString(Joined(QString::fromWCharArray(RequestLeadIn(e.Error())), strDetail));
}

QString StatusLineText(LONG nStatus, const CString& strStatusText) {
    QString strLine = QString::number(nStatus);
    // HTTP/2 has no reason phrase; the number then stands alone, without a trailing space.
    if (!strStatusText.IsEmpty()) {
        strLine += QLatin1Char(' ') + strStatusText.ToQString();
    }
    return strLine;
}

CString StatusFailureReason(LONG nStatus, const CString& strStatusText) {
    return CString(Joined(QStringLiteral("服务器回答"), StatusLineText(nStatus, strStatusText)));
}

CString FileFailureReason(const CString& strLeadIn, int nOsError, const CString& strPath) {
    return CString(Joined(strLeadIn.ToQString(), SystemErrorText(nOsError)) +
                   QStringLiteral("（%1）").arg(strPath.ToQString()));
}

CString DiskRoomReason(ULONGLONG nNeeded, ULONGLONG nAvailable, const CString& strFolder) {
    // The folder goes in last. Each arg call fills the lowest-numbered placeholder in the text so
    // far, so a folder name holding "%2", put in earlier, would take the place of a number.
    return CString(QStringLiteral("磁盘空间不足：需要 %1 字节，可用 %2 字节（%3）")
                       .arg(nNeeded)
                       .arg(nAvailable)
                       .arg(strFolder.ToQString()));
}

CString WithRange(const CString& strReason, const AskedRange& range) {
    const QString strEnd = range.nEnd ? QString::number(*range.nEnd) : QString();
    // The reason is added with + and not through arg, so a "%1" in its path or address stays as it
    // is.
    return CString(strReason.ToQString() +
                   QStringLiteral("（范围 bytes=%1-%2）").arg(range.nStart).arg(strEnd));
}

CString WithRetries(const CString& strReason, UINT nRetries) {
    if (nRetries == 0) {
        return strReason;
    }
    return CString(strReason.ToQString() + QStringLiteral("（已重试 %1 次）").arg(nRetries));
}

// The one name printed stands for both values, so actual must be computed with expected's
// algorithm.
CString DigestMismatchReason(const StatedDigest& expected, const QByteArray& actual) {
    return CString(QStringLiteral("下载的文件与服务器给出的摘要不符：%1 应为 %2，实为 %3")
                       .arg(DigestAlgorithmName(expected.algorithm),
                            ShortDigestText(expected.value), ShortDigestText(actual)));
}
