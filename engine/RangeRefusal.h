#pragma once
// Why RangeAnswerSpan refused an answer, in the words of FailureReason: what the server
// sent against what was asked for.
#include "engine/RangeAnswer.h"

// The reason for an answer that RangeAnswerSpan refused (its first failed condition).
CString RangeRefusalReason(const IResponseHead& head, const ExpectedRange& range);
