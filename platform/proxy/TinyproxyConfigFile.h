#pragma once
// The configuration the keeper starts its tinyproxy with: a private copy of the installed
// configuration with lines added (the secret the proxy asks for, and "Upstream" lines for the
// proxy the user's environment names, whose address may hold a user name and password): a
// file of mode 0600 in a folder of mode 0700 made for it in the proxy's runtime folder
// (ProxyRuntimeDir.h). tinyproxy reads its configuration once, at start, so the keeper keeps
// the object only until tinyproxy listens; the object's end removes the copy, and nothing else
// does but the look for what a killed keeper left.
#include <cstdint>
#include <string>
#include <vector>

class TinyproxyConfigFile {
  public:
    // strBaseConfig with lines appended, for the proxy on port.
    TinyproxyConfigFile(const std::string& strBaseConfig, const std::vector<std::string>& lines,
                        std::uint16_t port);
    TinyproxyConfigFile(const TinyproxyConfigFile&) = delete;
    TinyproxyConfigFile& operator=(const TinyproxyConfigFile&) = delete;
    ~TinyproxyConfigFile();

    // Removes the copies for the proxy on port that a keeper killed before it could remove
    // them left behind. Only while no keeper for that port can be starting (its socket claimed).
    static void RemoveLeftovers(std::uint16_t port);

    // The file to give tinyproxy; empty when there is a problem.
    const std::string& Path() const { return m_strPath; }
    // Why there is no file to give it, never quoting its lines; else empty.
    const std::string& Problem() const { return m_strProblem; }

  private:
    void Write(const std::string& strBaseConfig, const std::string& text, std::uint16_t port);

    std::string m_strPath;
    std::string m_strDir; // the private folder holding m_strPath; empty when none was made
    std::string m_strProblem;
};
