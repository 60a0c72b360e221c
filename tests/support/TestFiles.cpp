/*
 * Makes repeatable test bytes, reads and writes whole files in binary, and searches a folder tree
 * for a text. FilesHolding starts the recursive ScanFolder, which reads each file through
 * ReadFileBytes and gathers the matches in one string.
 */
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

std::string MakeContent(std::size_t nSize) {
    // The size is the seed, so the same size gives the same bytes on every run.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(nSize));
    std::string content(nSize, '\0');
    for (char& ch : content) {
        ch = static_cast<char>(generator() & 0xFF);
    }
    return content;
}

std::string Inverted(std::string bytes) {
    std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                   [](char ch) { return static_cast<char>(~ch); });
    return bytes;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<cannot open " + path + ">";
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, since buffered bytes may fail to be written only at this point.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

namespace {

// A file or folder that vanishes during the scan (a keeper removing its configuration copy)
// held nothing: errors count as an end, never as a failure.
void ScanFolder(const std::filesystem::path& dir, const std::string& text, std::string& found) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code statError;
        // Linked folders are not entered, so a link back to a parent cannot make the scan endless;
        // a link to a regular file is still read.
        if (entry->is_directory(statError) && !entry->is_symlink(statError)) {
            ScanFolder(entry->path(), text, found);
        } else if (entry->is_regular_file(statError) &&
                   ReadFileBytes(entry->path().string()).find(text) != std::string::npos) {
            // Each path is followed by ", ", the last one too.
            found += entry->path().string() + ", ";
        }
    }
}

} // namespace

std::string FilesHolding(const std::string& dir, const std::string& text) {
    std::string found;
    ScanFolder(dir, text, found);
    return found;
}
