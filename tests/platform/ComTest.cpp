// COM entry and exit per thread, and which objects CoCreateInstance will make.
#include "platform/core/WinHttpRequest.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Serves as an unknown class and, since CLSID and IID are both GUIDs, as an unknown interface too.
constexpr CLSID kOtherClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Gives back only the result: an object that was made is released at once, so no case has to own
// it. pv starts null, so the check can demand a pointer exactly when the call succeeded.
HRESULT CreateRequest(const CLSID& clsid, const IID& iid, void* pOuter = nullptr) {
    LPVOID pv = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, pOuter, CLSCTX_ALL, iid, &pv);
    if (pv != nullptr) {
        static_cast<IWinHttpRequest*>(pv)->Release();
    }
    EXPECT_EQ(SUCCEEDED(hr), pv != nullptr);
    return hr;
}

// Each case runs on a fresh thread, so no COM entry leaks between cases.
template <typename F> void OnNewThread(F body) {
    // Joined at once, so the checks made in body are recorded before the test goes on.
    std::thread(body).join();
}

TEST(Com, CreationNeedsTheThreadToHaveEnteredCom) {
    OnNewThread([] {
        EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, IID_IWinHttpRequest), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // The repeated entry answers S_FALSE but still counts: the thread holds 1, then 2 entries,
        // and 1 after the first CoUninitialize, so creation is refused again only after the
        // second.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, IID_IWinHttpRequest), S_OK);
        CoUninitialize();
        EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, IID_IWinHttpRequest), S_OK); // one entry left
        CoUninitialize();
        EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, IID_IWinHttpRequest), CO_E_NOTINITIALIZED);
    });
}

TEST(Com, EntryIsPerThread) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Runs to its end while the outer thread is still inside COM, so the refusal shows that an
        // entry does not carry over.
        OnNewThread([] {
            EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, IID_IWinHttpRequest),
                      CO_E_NOTINITIALIZED);
        });
        CoUninitialize();
    });
}

TEST(Com, KnowsOnlyTheRequestClass) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Only its address is used, as a non-null outer object that asks for aggregation.
        int outer = 0;
        EXPECT_EQ(CreateRequest(kOtherClass, IID_IWinHttpRequest), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, kOtherClass), E_NOINTERFACE);
        EXPECT_EQ(CreateRequest(CLSID_WinHttpRequest, IID_IWinHttpRequest, &outer),
                  CLASS_E_NOAGGREGATION);
        CoUninitialize();
    });
}

TEST(Com, EmptyPointerThrowsInsteadOfCrashing) {
    const IWinHttpRequestPtr pHttpReq;
    try {
        // The smart pointer's arrow throws before Send is reached, so this needs no COM entry.
        pHttpReq->Send();
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
}

} // namespace
