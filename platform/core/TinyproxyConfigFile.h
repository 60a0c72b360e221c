#pragma once
// The configuration the program starts its tinyproxy with. When the user's environment
// names a proxy, that is a private copy of the installed configuration with "Upstream"
// lines added, since the proxy's address may hold a user name and password: a file of mode
// 0600 in a directory of mode 0700 made for it ($XDG_RUNTIME_DIR, else $TMPDIR or /tmp),
// removed with the object. tinyproxy reads its configuration once, at start, so the object
// needs to live only until tinyproxy answers (or as long as it may be started again).
// Otherwise it is the installed configuration itself, as it always was.
#include <string>
#include <vector>

class TinyproxyConfigFile {
  public:
    // From the proxies this process's environment names.
    static TinyproxyConfigFile ForUserProxies(const std::string& strBaseConfig);
    // strBaseConfig itself when lines is empty, else a private copy with lines appended.
    static TinyproxyConfigFile WithLines(const std::string& strBaseConfig,
                                         const std::vector<std::string>& lines);

    TinyproxyConfigFile(TinyproxyConfigFile&& other) noexcept;
    TinyproxyConfigFile& operator=(TinyproxyConfigFile&&) = delete;
    TinyproxyConfigFile(const TinyproxyConfigFile&) = delete;
    TinyproxyConfigFile& operator=(const TinyproxyConfigFile&) = delete;
    ~TinyproxyConfigFile();

    // The file to give tinyproxy; empty when there is a problem.
    const std::string& Path() const { return m_strPath; }
    // Why there is no file to give it, never quoting the user's proxy setting; else empty.
    const std::string& Problem() const { return m_strProblem; }

  private:
    TinyproxyConfigFile() = default;
    void WritePrivateCopy(const std::string& strBaseConfig, const std::string& text);

    std::string m_strPath;
    std::string m_strDir; // the private directory holding m_strPath; empty when none was made
    std::string m_strProblem;
};
