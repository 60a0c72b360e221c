#pragma once
// The one place where libcurl's results become the request object's result codes.
#include "platform/core/HResult.h"

#include <curl/curl.h>

HRESULT HResultFromCurl(CURLcode code);
