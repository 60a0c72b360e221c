#pragma once
// Torvane's resource tables, one per file of res/; Registration.cpp hands them to the
// dialog layer.
#include "platform/gui/Resources.h"

#include <span>

std::span<const DialogResource> DialogTable();
std::span<const StringResource> StringTable();
std::span<const IconResource> IconTable();
VersionInfo VersionBlock();
