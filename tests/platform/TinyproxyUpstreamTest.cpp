// The user's proxy variables, read as curl reads them, turned into tinyproxy's Upstream
// lines: which variable wins, how an address and its credentials are written, which
// no_proxy entries become "Upstream none" lines, and what cannot be written (said without
// the variable's text, which may hold a password).
#include "platform/core/TinyproxyUpstream.h"
#include "platform/core/ProxyEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr char kSecret[] = "s3cret";

struct UpstreamCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> lines;
    const char* problem = ""; // a part of the expected problem; empty: none
};

void PrintTo(const UpstreamCase& upstreamCase, std::ostream* pOut) {
    *pOut << upstreamCase.name;
}

UpstreamLines LinesFor(const std::map<std::string, std::string>& environment) {
    return TinyproxyUpstreamLines(
        ReadProxyEnvironment([&](const char* pszName) -> std::optional<std::string> {
            const auto found = environment.find(pszName);
            return found != environment.end() ? std::optional(found->second) : std::nullopt;
        }));
}

class UpstreamTest : public ::testing::TestWithParam<UpstreamCase> {};

TEST_P(UpstreamTest, WritesTheLinesCurlsReadingCallsFor) {
    const UpstreamLines result = LinesFor(GetParam().environment);
    EXPECT_EQ(result.lines, GetParam().lines);
    if (GetParam().problem[0] == '\0') {
        EXPECT_EQ(result.problem, "");
    } else {
        EXPECT_NE(result.problem.find(GetParam().problem), std::string::npos) << result.problem;
    }
    EXPECT_EQ(result.problem.find(kSecret), std::string::npos) << result.problem;
}

const std::string kLongUser(100, 'u');
// Over the 255 bytes a SOCKS5 password may have, with the secret in it.
const std::string kLongSocksPassword = std::string(kSecret) + std::string(300, 'p');

// Which variable names the proxy, and how its address is written.
INSTANTIATE_TEST_SUITE_P(
    Variables, UpstreamTest,
    ::testing::Values(
        UpstreamCase{"NoneSet", {}, {}},
        UpstreamCase{"HttpProxy",
                     {{"http_proxy", "http://proxy.example:3128"}},
                     {"Upstream http proxy.example:3128"}},
        // curl never reads HTTP_PROXY: a CGI program finds a request's Proxy header there.
        UpstreamCase{"UpperHttpProxyIgnored", {{"HTTP_PROXY", "http://evil.example:1"}}, {}},
        UpstreamCase{"LowerHttpsBeatsUpper",
                     {{"https_proxy", "lower.example:1"}, {"HTTPS_PROXY", "upper.example:2"}},
                     {"Upstream http lower.example:1"}},
        UpstreamCase{
            "UpperHttps", {{"HTTPS_PROXY", "upper.example:2"}}, {"Upstream http upper.example:2"}},
        // One proxy serves both schemes in tinyproxy: the https one when they differ.
        UpstreamCase{"HttpsServesBothWhenTheyDiffer",
                     {{"http_proxy", "plain.example:1"}, {"https_proxy", "secure.example:2"}},
                     {"Upstream http secure.example:2"}},
        UpstreamCase{
            "AllProxyStandsIn", {{"all_proxy", "all.example:3"}}, {"Upstream http all.example:3"}},
        UpstreamCase{"LowerAllBeatsUpper",
                     {{"all_proxy", "lower.example:3"}, {"ALL_PROXY", "upper.example:4"}},
                     {"Upstream http lower.example:3"}},
        UpstreamCase{
            "UpperAll", {{"ALL_PROXY", "upper.example:4"}}, {"Upstream http upper.example:4"}},
        UpstreamCase{"SchemeProxyBeatsAll",
                     {{"https_proxy", "own.example:5"}, {"all_proxy", "all.example:3"}},
                     {"Upstream http own.example:5"}},
        // Set but empty: no proxy, and all_proxy does not stand in.
        UpstreamCase{"EmptyIsNoProxy",
                     {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", "all.example:3"}},
                     {}},
        UpstreamCase{"PortDefaultsTo1080",
                     {{"http_proxy", "proxy.example"}},
                     {"Upstream http proxy.example:1080"}},
        UpstreamCase{"PathAndCaseDropped",
                     {{"http_proxy", "HTTP://Proxy.Example:8080/"}},
                     {"Upstream http proxy.example:8080"}},
        UpstreamCase{"CredentialsDecoded",
                     {{"https_proxy", "http://al%69ce:s3cret%3A%20%23%22x@10.0.0.1:8080"}},
                     {"Upstream http alice:s3cret: #\"x@10.0.0.1:8080"}},
        UpstreamCase{"UserWithoutPassword",
                     {{"http_proxy", "http://bob@proxy.example:8080"}},
                     {"Upstream http bob:@proxy.example:8080"}},
        UpstreamCase{
            "CredentialsAtTinyproxysLimit",
            {{"http_proxy",
              "http://" + kLongUser + ":" + std::string(156, 'p') + "@proxy.example:1"}},
            {"Upstream http " + kLongUser + ":" + std::string(156, 'p') + "@proxy.example:1"}},
        UpstreamCase{"CredentialsBeyondTinyproxysLimit",
                     {{"http_proxy", "http://" + kLongUser + ":s3cret" + std::string(151, 'p') +
                                         "@proxy.example:1"}},
                     {},
                     "http_proxy holds a user name and password longer"},
        UpstreamCase{"AtInPassword",
                     {{"http_proxy", "http://alice:s3cret%40x@proxy.example:1"}},
                     {},
                     "http_proxy holds a user name with ':' or a password with '@'"},
        UpstreamCase{"ColonInUser",
                     {{"http_proxy", "http://s3cret%3Ax:pw@proxy.example:1"}},
                     {},
                     "http_proxy holds a user name with ':'"},
        UpstreamCase{"LineBreakInPassword",
                     {{"http_proxy", "http://alice:s3cret%0AUpstream@proxy.example:1"}},
                     {},
                     "a control character"},
        UpstreamCase{"Socks5",
                     {{"http_proxy", "socks5h://alice:s3cret@socks.example:1080"}},
                     {"Upstream socks5 alice:s3cret@socks.example:1080"}},
        UpstreamCase{"Socks4a",
                     {{"http_proxy", "socks4a://socks.example"}},
                     {"Upstream socks4 socks.example:1080"}},
        UpstreamCase{"SocksIsSocks4",
                     {{"http_proxy", "socks://socks.example:9"}},
                     {"Upstream socks4 socks.example:9"}},
        UpstreamCase{"Socks5PasswordTooLong",
                     {{"http_proxy", "socks5://alice:" + kLongSocksPassword + "@socks.example:1"}},
                     {},
                     "http_proxy holds a user name or password longer than SOCKS5 takes"},
        UpstreamCase{"Socks4WithUser",
                     {{"http_proxy", "socks4://s3cret@socks.example:9"}},
                     {},
                     "http_proxy holds a user name, which tinyproxy cannot send to a SOCKS4"},
        UpstreamCase{"HttpsProxy",
                     {{"http_proxy", "plain.example:1"},
                      {"https_proxy", "https://alice:s3cret@secure.example"}},
                     {},
                     "https_proxy names an HTTPS proxy"},
        UpstreamCase{"Ipv6Proxy",
                     {{"HTTPS_PROXY", "http://alice:s3cret@[::1]:3128"}},
                     {},
                     "HTTPS_PROXY names its host in a form tinyproxy cannot take"},
        UpstreamCase{"UnknownScheme",
                     {{"all_proxy", "ftp://alice:s3cret@proxy.example:21"}},
                     {},
                     "all_proxy names a kind of proxy curl does not know"},
        UpstreamCase{"PortOutOfRange",
                     {{"http_proxy", "http://alice:s3cret@proxy:65536"}},
                     {},
                     "http_proxy is not a proxy address"},
        UpstreamCase{"PortZero", {{"http_proxy", "proxy.example:0"}}, {}, "is not a proxy address"},
        UpstreamCase{"NoHost",
                     {{"http_proxy", "http://alice:s3cret@:8080"}},
                     {},
                     "http_proxy is not a proxy address"}),
    [](const ::testing::TestParamInfo<UpstreamCase>& param) { return param.param.name; });

std::map<std::string, std::string> WithNoProxy(const char* pszName, const char* pszValue) {
    return {{"http_proxy", "proxy.example:3128"}, {pszName, pszValue}};
}

// no_proxy as curl matches it: a name and the names under it, an IPv4 address or network.
INSTANTIATE_TEST_SUITE_P(
    NoProxy, UpstreamTest,
    ::testing::Values(
        UpstreamCase{"StarIsEveryHost", WithNoProxy("no_proxy", "*"), {}},
        UpstreamCase{"UpperStar", WithNoProxy("NO_PROXY", "*"), {}},
        UpstreamCase{"LowerBeatsUpper",
                     {{"http_proxy", "proxy.example:3128"}, {"no_proxy", ""}, {"NO_PROXY", "*"}},
                     {"Upstream http proxy.example:3128"}},
        UpstreamCase{"StarAmongOthersMatchesNothing",
                     WithNoProxy("no_proxy", "*,*.example"),
                     {"Upstream http proxy.example:3128"}},
        UpstreamCase{"NamesAndNamesUnderThem",
                     WithNoProxy("no_proxy", "example.com, .corp.example ,intranet."),
                     {"Upstream none \"example.com\"", "Upstream none \".example.com\"",
                      "Upstream none \"corp.example\"", "Upstream none \".corp.example\"",
                      "Upstream none \"intranet\"", "Upstream none \".intranet\"",
                      "Upstream http proxy.example:3128"}},
        UpstreamCase{"BlanksSeparateToo",
                     WithNoProxy("no_proxy", "a.example\tb.example"),
                     {"Upstream none \"a.example\"", "Upstream none \".a.example\"",
                      "Upstream none \"b.example\"", "Upstream none \".b.example\"",
                      "Upstream http proxy.example:3128"}},
        UpstreamCase{"AddressesAndNetworks",
                     WithNoProxy("no_proxy", "10.1.2.3,192.168.0.0/16,10.0.0.0/0,172.16.0.0/32,"
                                             "1.2.3.4/33,192.168"),
                     {"Upstream none \"10.1.2.3\"", "Upstream none \"192.168.0.0/16\"",
                      "Upstream none \"10.0.0.0\"", "Upstream none \"172.16.0.0\"",
                      "Upstream none \"192.168\"", "Upstream http proxy.example:3128"}},
        // curl never matches an entry with a port; tinyproxy cannot match IPv6 entries.
        UpstreamCase{"LeftOut",
                     WithNoProxy("no_proxy", "host.example:8080,::1,[::1],2001:db8::/32,"
                                             "10.0.0.1:80,\"q\".example"),
                     {"Upstream http proxy.example:3128"}},
        UpstreamCase{"WithoutAProxyNothing", {{"no_proxy", "example.com"}}, {}}),
    [](const ::testing::TestParamInfo<UpstreamCase>& param) { return param.param.name; });

} // namespace
