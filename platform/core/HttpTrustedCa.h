#pragma once
// Which certificate authorities a secure request trusts: the system's, unless a test names
// a bundle of its own.
#include <string>

// The PEM bundle to trust instead of the system's; empty for the system's.
std::string HttpTrustedCaFile();

// Lets tests trust a certificate authority they made themselves; applies to every request
// sent afterwards. An empty path goes back to the system's authorities.
void SetHttpTrustedCaFileForTests(std::string path);
