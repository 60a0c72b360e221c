#include "tests/support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

std::string MakeContent(std::size_t nSize) {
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
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string FilesHolding(const std::string& dir, const std::string& text) {
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() &&
            ReadFileBytes(entry.path().string()).find(text) != std::string::npos) {
            found += entry.path().string() + ", ";
        }
    }
    return found;
}
