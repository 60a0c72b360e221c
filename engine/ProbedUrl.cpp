/*
 * Reads back the address a request ended at, settling for the typed one when the option holds no
 * text or throws.
 */
#include "engine/ProbedUrl.h"

CString ProbedUrl(IWinHttpRequestPtr pHttpReq, const CString& strTypedUrl) {
    try {
        const _variant_t varUrl = pHttpReq->GetOption(WinHttpRequestOption_URL);
        return varUrl.Text() != nullptr ? *varUrl.Text() : strTypedUrl;
    } catch (const _com_error&) {
        return strTypedUrl;
    }
}

bool IsRefusalOfProbedUrl(LONG nStatus) {
    return nStatus == 401 || nStatus == 403 || nStatus == 404 || nStatus == 405 || nStatus == 410;
}
