#pragma once
// Contents and files for tests.
#include <cstddef>
#include <string>

// Deterministic bytes that differ from offset to offset, so a misplaced range shows.
std::string MakeContent(std::size_t nSize);

// Another version of the same size: every byte of bytes inverted, so none is the same.
std::string Inverted(std::string bytes);

// The file's bytes, or a text naming the path when it cannot be read, so that a
// comparison with expected content fails and says why.
std::string ReadFileBytes(const std::string& path);

// Replaces the file's content; throws std::runtime_error when it cannot.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The files under dir, at any depth, that hold text; their paths, comma-separated, or empty.
// A file that vanishes during the scan holds nothing.
std::string FilesHolding(const std::string& dir, const std::string& text);
