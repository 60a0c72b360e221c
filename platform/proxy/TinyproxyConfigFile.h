#pragma once
// The configuration the program starts its tinyproxy with: a private copy of the installed
// configuration with lines added (the secret the proxy asks for, and "Upstream" lines for
// the proxy the user's environment names, whose address may hold a user name and
// password): a file of mode 0600 in a folder of mode 0700 made for it in the proxy's
// runtime folder (ProxyRuntimeDir.h), removed with the object. tinyproxy reads its
// configuration once, at start, so the object needs to live only until tinyproxy answers.
// Without lines it is the installed configuration itself.
#include <cstdint>
#include <string>
#include <vector>

class TinyproxyConfigFile {
  public:
    // ownLines, then lines for the proxies this process's environment names, for the proxy
    // on port.
    static TinyproxyConfigFile ForUserProxies(const std::string& strBaseConfig,
                                              std::vector<std::string> ownLines,
                                              std::uint16_t port);
    // strBaseConfig itself when lines is empty, else a private copy with lines appended.
    static TinyproxyConfigFile WithLines(const std::string& strBaseConfig,
                                         const std::vector<std::string>& lines, std::uint16_t port);
    // Removes the copies for the proxy on port that a starter killed before it could remove
    // them left behind. Only while no copy for that port can be in use (the keeper's socket
    // claimed by the caller).
    static void RemoveLeftovers(std::uint16_t port);

    TinyproxyConfigFile(TinyproxyConfigFile&& other) noexcept;
    TinyproxyConfigFile& operator=(TinyproxyConfigFile&&) = delete;
    TinyproxyConfigFile(const TinyproxyConfigFile&) = delete;
    TinyproxyConfigFile& operator=(const TinyproxyConfigFile&) = delete;
    ~TinyproxyConfigFile();

    // The file to give tinyproxy; empty when there is a problem.
    const std::string& Path() const { return m_strPath; }
    // True when Path() is a private copy made for this start.
    bool IsCopy() const { return !m_strDir.empty(); }
    // Why there is no file to give it, never quoting the user's proxy setting; else empty.
    const std::string& Problem() const { return m_strProblem; }

  private:
    TinyproxyConfigFile() = default;
    void WritePrivateCopy(const std::string& strBaseConfig, const std::string& text,
                          std::uint16_t port);

    std::string m_strPath;
    std::string m_strDir; // the private directory holding m_strPath; empty when none was made
    std::string m_strProblem;
};
