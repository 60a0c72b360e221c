/*
 * Times the silence from the sending of the request, then from the latest bytes. Restart fixes the
 * limit for the whole exchange.
 */
#include "platform/core/HttpStallWatch.h"

#include "platform/core/HttpStallLimit.h"

void HttpStallWatch::Restart() {
    m_limit = HttpStallLimit();
    m_bRequestSent = false;
}

void HttpStallWatch::OnRequestSent() {
    m_lastByteTime = Clock::now();
    m_bRequestSent = true;
}

void HttpStallWatch::OnBytesArrived() {
    m_lastByteTime = Clock::now();
}

bool HttpStallWatch::IsStalled() const {
    return m_bRequestSent && Clock::now() - m_lastByteTime > m_limit;
}
