#pragma once
// What a file operation throws when it fails; carries errno.
class CFileException {
  public:
    explicit CFileException(int nOsError) : m_nOsError(nOsError) {}

    int OsError() const { return m_nOsError; }

  private:
    int m_nOsError = 0;
};
