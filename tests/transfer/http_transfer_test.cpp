// Whole HTTP transfers through the dialog against scripted servers on
// loopback: the request on the wire, the texts, the file, the outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "platform/console.h"
#include "tests/transfer/transfer_harness.h"
#include "tools/transfer_peers/blocked_listener.h"
#include "tools/transfer_peers/recording_proxy.h"
#include "tools/transfer_peers/scripted_ftp_server.h"
#include "tools/transfer_peers/scripted_http_server.h"

namespace orvane::testing {
namespace {

using peers::HttpScript;
using peers::ScriptedHttpServer;

std::string Ok(const std::string& body) {
    return ScriptedHttpServer::Response("HTTP/1.1 200 OK", body);
}

TEST(HttpTransfer, GoodDownloadSendsTheRequestAndClosesTheDialog) {
    std::string body = PatternBytes(100000);
    ScriptedHttpServer server(HttpScript{{{Ok(body)}}});
    TransferHarness harness;
    std::string url = "http://" + server.host() + "/quakes/2001/ev01.sac";
    harness.Start(url, true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /quakes/2001/ev01.sac HTTP/1.1\r\n"
                                                          "Referer: " +
                                                          url +
                                                          "\r\n"
                                                          "Host: " +
                                                          server.host() + "\r\n\r\n"});
    EXPECT_EQ(harness.dialog->m_bFailed, 0);
    EXPECT_EQ(harness.surface.endCodes, std::vector<int>{IDOK});
    EXPECT_EQ(harness.dialog->m_szLocalPath, harness.downloadPath("downloads/ev01.sac"));
    EXPECT_EQ(ReadFile(harness.dialog->m_szLocalPath), body);
    EXPECT_TRUE(harness.hiddenFiles().empty());
    EXPECT_FALSE(harness.dialog->m_hThread.joinable());
    // What the dialog showed of the URL and the local file.
    EXPECT_EQ(harness.surface.title, "HTTP Transfer Status");
    EXPECT_EQ(harness.surface.step, 5);
    EXPECT_EQ(harness.surface.range, std::make_pair(0, 100));
    EXPECT_EQ(harness.surface.text(271), server.host());
    EXPECT_EQ(harness.surface.text(260), "/quakes/2001/ev01.sac");
    EXPECT_EQ(harness.surface.text(262), "ev01.sac");
    EXPECT_EQ(harness.surface.text(261), harness.app.m_szDownloadDir);
    EXPECT_TRUE(harness.surface.everShowed(259, "0"));
}

TEST(HttpTransfer, ProgressIsShownOnTheTimerWhileTheBodyArrives) {
    std::string body = PatternBytes(3000);
    std::string response = Ok(body);
    std::size_t firstPart = response.size() - 2000;
    ScriptedHttpServer server(HttpScript{{{response.substr(0, firstPart)},
                                          {response.substr(firstPart, 1000), 600},
                                          {response.substr(firstPart + 1000), 600}}});
    TransferHarness harness;
    harness.Start("http://" + server.host() + "/ev.sac", true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_TRUE(harness.surface.everShowed(258, "Receiving data..."));
    EXPECT_TRUE(harness.surface.everShowed(259, "1.0 of 3.0 kB"));
    EXPECT_TRUE(harness.surface.everShowed(259, "2.0 of 3.0 kB"));
    EXPECT_TRUE(harness.surface.everShowed(1003, "33%"));
    EXPECT_TRUE(harness.surface.everShowed(1003, "67%"));
    EXPECT_EQ(ReadFile(harness.dialog->m_szLocalPath), body);
}

struct Outcome {
    const char* name;
    HttpScript script;
    const char* error;   // "" for a good download
    std::string stored;  // the file after a good download
};

// A response whose parts come one write each: the header, then the body
// pieces after the pauses given.
HttpScript Written(std::vector<peers::HttpPart> parts, bool holdOpen = false) {
    return HttpScript{std::move(parts), holdOpen};
}

// The bytes one write each, a millisecond apart: the client sees the
// response split at (almost) every boundary.
std::vector<peers::HttpPart> ByteByByte(const std::string& header, const std::string& body) {
    std::vector<peers::HttpPart> parts{{header}};
    for (char c : body)
        parts.push_back({std::string(1, c), 1});
    return parts;
}

const std::string kChunked =
    "HTTP/1.1 200 OK\r\nServer: scripted\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kBody5000 = PatternBytes(5000);
const std::string kBody300k = PatternBytes(300000);

std::string ManyChunks(const std::string& body, std::size_t size) {
    std::string chunked;
    for (std::size_t at = 0; at < body.size(); at += size) {
        std::string piece = body.substr(at, size);
        chunked += formatText("%zx\r\n", piece.size()) + piece + "\r\n";
    }
    return chunked + "0\r\n\r\n";
}

class HttpServerBehaviour : public ::testing::TestWithParam<Outcome> {};

// Servers that hold the connection open after a framed body show that the
// client ends where the framing says, without waiting for the close.
TEST_P(HttpServerBehaviour, EndsWhereHttpSaysAndNeverLies) {
    const Outcome& outcome = GetParam();
    ScriptedHttpServer server(outcome.script);
    TransferHarness harness;
    WriteFile(harness.downloadPath("downloads/ev.sac"), "earlier file");
    harness.Start("http://" + server.host() + "/ev.sac", true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_TRUE(harness.hiddenFiles().empty());
    if (std::string(outcome.error).empty()) {
        EXPECT_EQ(harness.dialog->m_bFailed, 0) << harness.surface.text(258);
        EXPECT_TRUE(ReadFile(harness.dialog->m_szLocalPath) == outcome.stored)
            << "stored " << ReadFile(harness.dialog->m_szLocalPath).size() << " bytes of "
            << outcome.stored.size();
        return;
    }
    EXPECT_EQ(harness.dialog->m_bFailed, 1);
    EXPECT_FALSE(harness.dialog->HasEnded());  // waits for the user
    // A miss names the URL that was asked.
    std::string error = outcome.error;
    if (error == "File Not Found")
        error += ": http://" + server.host() + "/ev.sac";
    EXPECT_EQ(harness.surface.text(258), error);
    EXPECT_EQ(harness.surface.text(262), "");
    EXPECT_EQ(ReadFile(harness.downloadPath("downloads/ev.sac")), "earlier file");
    harness.dialog->OnCancel();
    EXPECT_EQ(harness.surface.endCodes, std::vector<int>{IDCANCEL});
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, HttpServerBehaviour,
    ::testing::Values(
        Outcome{"Http10",
                Written({{ScriptedHttpServer::Response("HTTP/1.0 200 OK", std::string(300, 'a'))}}),
                "", std::string(300, 'a')},
        Outcome{"Http10UntilClose",
                Written({{"HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6\r\n\r\n" + kBody5000}}), "",
                kBody5000},
        Outcome{"Missing",
                Written({{ScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "gone")}}),
                "File Not Found", ""},
        Outcome{"ZeroBytes", Written({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}, true), "",
                ""},
        Outcome{"TwelveBytes",
                Written({{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ntwelve bytes"}}, true), "",
                "twelve bytes"},
        Outcome{"NoHeaderEnd", Written({{"HTTP/1.1 200 OK\r\n" + std::string(500, 'h')}}),
                "Header Error", ""},
        Outcome{"NotHttp", Written({{"220 ftp.orvane.net FTP server ready.\r\n"}}, true),
                "Header Error", ""},
        Outcome{"LengthThenEarlyClose",
                Written({{"HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" +
                          kBody300k.substr(0, 100000)}}),
                "Incomplete File Error", ""},
        Outcome{"NoLengthUntilClose",
                Written({{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
                         {kBody300k.substr(0, 10000)},
                         {kBody300k.substr(10000), 100}}),
                "", kBody300k},
        Outcome{"HeaderAloneThenTheBodyLater",
                Written({{"HTTP/1.1 200 OK\r\nServer: scripted\r\n\r\n"}, {kBody5000, 300}}), "",
                kBody5000},
        Outcome{"LowerCaseLength",
                Written({{"HTTP/1.1 200 OK\r\ncontent-length: 5000\r\n\r\n" +
                          kBody5000.substr(0, 1000)},
                         {kBody5000.substr(1000), 200}},
                        true),
                "", kBody5000},
        Outcome{
            "MixedCaseLength",
            Written({{"HTTP/1.1 200 OK\r\nCONTENT-length: 5000\r\n\r\n"}, {kBody5000, 50}}, true),
            "", kBody5000},
        Outcome{
            "LengthAndBodyInSeparateWrites",
            Written({{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"}, {kBody5000, 300}}, true),
            "", kBody5000},
        Outcome{"MoreThanContentLength",
                Written({{ScriptedHttpServer::Response("HTTP/1.1 200 OK", std::string(300, 'a')) +
                          "defg"}}),
                "", std::string(300, 'a')},
        Outcome{"OneChunk", Written({{kChunked + "5\r\nhello\r\n0\r\n\r\n"}}, true), "", "hello"},
        Outcome{"ManyChunks", Written({{kChunked + ManyChunks(kBody300k, 4000)}}, true), "",
                kBody300k},
        Outcome{"ChunksSplitAtEveryByte",
                Written(ByteByByte(kChunked,
                                   "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n"
                                   "0\r\nX-Trailer: yes\r\n\r\n"),
                        true),
                "", "abc0123456789"},
        Outcome{"ChunksWithExtensionsAndTrailers",
                Written({{kChunked + "4;name=value;other\r\nwxyz\r\n0;end\r\nExpires: never\r\n"
                                     "X-Sum: 42\r\n\r\n"}},
                        true),
                "", "wxyz"},
        Outcome{"ABadChunkSizeLine",
                Written({{kChunked + "5\r\nhello\r\nfive\r\nworld\r\n0\r\n\r\n"}}, true),
                "Chunk Format Error", ""},
        Outcome{"ChunksCutShort", Written({{kChunked + "400\r\n" + std::string(100, 'c')}}),
                "Incomplete File Error", ""}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

// A chain of redirects on one server: /r1 to /r2 ... to /ev.sac.
HttpScript RedirectChain(int length, const std::string& body) {
    HttpScript script;
    for (int step = 1; step <= length; ++step) {
        std::string next = step == length ? "/quakes/ev.sac" : "/r" + std::to_string(step + 1);
        script.byPath["/r" + std::to_string(step)] = {{ScriptedHttpServer::Redirect(next)}};
    }
    script.byPath["/quakes/ev.sac"] = {{ScriptedHttpServer::Response("HTTP/1.1 200 OK", body)}};
    return script;
}

TEST(HttpRedirect, ChainsOfOneAndFiveAreFollowedAndTheFileKeepsItsName) {
    for (int length : {1, 5}) {
        std::string body = PatternBytes(3000);
        ScriptedHttpServer server(RedirectChain(length, body), 30, 8);
        TransferHarness harness;
        harness.Start("http://" + server.host() + "/r1", true);
        ASSERT_TRUE(harness.RunToEnd(10000));
        EXPECT_EQ(harness.dialog->m_bFailed, 0) << harness.surface.text(258);
        EXPECT_EQ(harness.dialog->m_szLocalPath, harness.downloadPath("downloads/r1"));
        EXPECT_EQ(ReadFile(harness.dialog->m_szLocalPath), body);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), std::size_t(length + 1));
        EXPECT_EQ(requests.back(), "GET /quakes/ev.sac HTTP/1.1\r\nReferer: http://" +
                                       server.host() + "/quakes/ev.sac\r\nHost: " + server.host() +
                                       "\r\n\r\n");
        EXPECT_EQ(harness.surface.text(260), "/r1");  // the dialog shows what the user chose
    }
}

TEST(HttpRedirect, TheSixthRedirectIsAFailureAndTheEarlierFileStays) {
    ScriptedHttpServer server(RedirectChain(6, "never fetched"), 30, 8);
    TransferHarness harness;
    WriteFile(harness.downloadPath("downloads/r1"), "earlier file");
    harness.Start("http://" + server.host() + "/r1", true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_EQ(harness.dialog->m_bFailed, 1);
    EXPECT_EQ(harness.surface.text(258), "Too Many Redirects (more than 5)");
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(ReadFile(harness.downloadPath("downloads/r1")), "earlier file");
    EXPECT_TRUE(harness.hiddenFiles().empty());
}

TEST(HttpRedirect, EveryRedirectStatusIsFollowedToAnotherPort) {
    std::string body = PatternBytes(700);
    HttpScript target;
    target.byPath["/data/2024/ev.sac"] = {{ScriptedHttpServer::Response("HTTP/1.1 200 OK", body)}};
    ScriptedHttpServer other(target, 30, 8);
    for (int status : {301, 302, 303, 307, 308}) {
        HttpScript script;
        script.byPath["/quakes/first.sac"] = {{ScriptedHttpServer::Redirect(
            "HTTP://" + other.host() + "/data/2024/x/../ev.sac#part", status)}};
        ScriptedHttpServer first(script);
        TransferHarness harness;
        harness.Start("http://" + first.host() + "/quakes/first.sac", true);
        ASSERT_TRUE(harness.RunToEnd(10000));
        EXPECT_EQ(harness.dialog->m_bFailed, 0) << status << ": " << harness.surface.text(258);
        EXPECT_EQ(ReadFile(harness.downloadPath("downloads/first.sac")), body) << status;
        EXPECT_EQ(other.requests().back().substr(0, 33), "GET /data/2024/ev.sac HTTP/1.1\r\nR");
    }
}

std::string RequestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

// The link's own letters first; after a 404 or 410 the lower-cased URL,
// once; the local file is named by the lower-cased URL either way.
TEST(HttpTransfer, TheLinksOwnLettersFirstThenTheLowerCasedUrlOnceAfterAMiss) {
    std::string body = PatternBytes(4000);
    HttpScript script{{{ScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "none")}}};
    script.byPath["/quakes/2024/ev01.evt"] = {{Ok(body)}};
    script.byPath["/quakes/Tohoku_2011.seed"] = {{Ok("mixed")}};
    script.byPath["/gone/GONE.EVT"] = {{ScriptedHttpServer::Response("HTTP/1.1 410 Gone", "")}};
    script.byPath["/broken/A.EVT"] = {
        {ScriptedHttpServer::Response("HTTP/1.1 500 Server Error", "")}};
    struct Case {
        std::string link, fallback, saved, error;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"/quakes/2024/Ev01.EVT",
         "/quakes/2024/ev01.evt",
         "ev01.evt",
         "",
         {"/quakes/2024/Ev01.EVT", "/quakes/2024/ev01.evt"}},
        {"/quakes/Tohoku_2011.seed",
         "/quakes/tohoku_2011.seed",
         "tohoku_2011.seed",
         "",
         {"/quakes/Tohoku_2011.seed"}},
        {"/gone/GONE.EVT",
         "/gone/gone.evt",
         "",
         "/gone/gone.evt",
         {"/gone/GONE.EVT", "/gone/gone.evt"}},
        // Another status is no missing file: the fallback is not asked.
        {"/broken/A.EVT", "/broken/a.evt", "", "/broken/A.EVT", {"/broken/A.EVT"}},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server(script);
        TransferHarness harness;
        std::string origin = "http://" + server.host();
        harness.dialog->m_szFallbackUrl = origin + c.fallback;
        harness.Start(origin + c.link, true);
        ASSERT_TRUE(harness.RunToEnd(10000));
        std::vector<std::string> asked;
        for (const std::string& request : server.requests())
            asked.push_back(RequestLine(request));
        std::vector<std::string> expected;
        for (const std::string& path : c.asked)
            expected.push_back("GET " + path + " HTTP/1.1");
        EXPECT_EQ(asked, expected) << c.link;
        if (c.error.empty()) {
            EXPECT_EQ(harness.dialog->m_bFailed, 0) << harness.surface.text(258);
            EXPECT_EQ(harness.dialog->m_szLocalPath, harness.downloadPath("downloads/" + c.saved));
            EXPECT_EQ(ReadFile(harness.dialog->m_szLocalPath),
                      c.saved == "ev01.evt" ? body : "mixed");
        } else {
            EXPECT_EQ(harness.surface.text(258), "File Not Found: " + origin + c.error);
            EXPECT_TRUE(harness.hiddenFiles().empty());
        }
    }
}

// A URL that holds CR, LF or TAB never reaches the server; neither does a
// Location that does.
TEST(HttpTransfer, NothingIsInjectedIntoTheRequest) {
    HttpScript script;
    script.byPath["/quakes/ev.sac"] = {
        {"HTTP/1.1 302 Found\r\nLocation: /q/a.sac\tX-Injected: 1\r\nContent-Length: 0\r\n\r\n"}};
    ScriptedHttpServer server(script);
    TransferHarness injected;
    injected.Start("http://" + server.host() + "/quakes/ev.sac\r\nX-Injected: 1\r\n", true);
    EXPECT_EQ(injected.surface.text(258), "Error: Can't parse host and file name");
    EXPECT_TRUE(server.requests().empty());
    TransferHarness redirected;
    redirected.Start("http://" + server.host() + "/quakes/ev.sac", true);
    ASSERT_TRUE(redirected.RunToEnd(10000));
    EXPECT_EQ(redirected.surface.text(258), "Redirect Error");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpRedirect, ALocationWithoutHostIsReadAgainstTheRequest) {
    std::string body = PatternBytes(900);
    HttpScript script;
    script.byPath["/data/2024/old.sac"] = {{ScriptedHttpServer::Redirect("new one.sac", 307)}};
    script.byPath["/data/2024/new%20one.sac"] = {{ScriptedHttpServer::Redirect("/q/ev.sac?v=2")}};
    script.byPath["/q/ev.sac?v=2"] = {{ScriptedHttpServer::Response("HTTP/1.1 200 OK", body)}};
    ScriptedHttpServer server(script, 30, 8);
    TransferHarness harness;
    harness.Start("http://" + server.host() + "/data/2024/old.sac", true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_EQ(harness.dialog->m_bFailed, 0) << harness.surface.text(258);
    EXPECT_EQ(ReadFile(harness.downloadPath("downloads/old.sac")), body);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpRedirect, ARedirectToNowhereIsARedirectError) {
    for (const char* location : {"", "ftp://ftp.orvane.net/quakes/ev.sac", "mailto:ana@orvane.net",
                                 "http:///ev.sac", "http://host:99999/ev.sac"}) {
        HttpScript script;
        script.parts = {{location[0] == '\0' ? "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"
                                             : ScriptedHttpServer::Redirect(location)}};
        ScriptedHttpServer server(script);
        TransferHarness harness;
        harness.Start("http://" + server.host() + "/ev.sac", true);
        ASSERT_TRUE(harness.RunToEnd(10000));
        EXPECT_EQ(harness.surface.text(258), "Redirect Error") << location;
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(HttpTransfer, ConnectFailuresAndNamesThatAreNotFound) {
    TransferHarness refused;
    refused.Start("http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/ev.sac", true);
    ASSERT_TRUE(refused.RunToEnd(10000));
    EXPECT_EQ(refused.surface.text(258), "Can't connect to server");

    TransferHarness unknown;
    unknown.dialog->nameLookup = [](const std::string&) { return std::vector<NetAddress>{}; };
    unknown.Start("http://no-such-host.invalid/ev.sac", true);
    ASSERT_TRUE(unknown.RunToEnd(10000));
    EXPECT_EQ(unknown.surface.text(258), "Can't connect to server");

    TransferHarness badPort;
    badPort.Start("http://127.0.0.1:99999/ev.sac", true);
    ASSERT_TRUE(badPort.RunToEnd(10000));
    EXPECT_EQ(badPort.surface.text(258), "Can't connect to server");
}

// https:// to a port where an FTP server greets first: no TLS session.
TEST(HttpTransfer, HttpsToAServerWithoutTlsFailsWithoutAFile) {
    peers::ScriptedFtpServer server(peers::FtpScript{});
    TransferHarness harness;
    WriteFile(harness.downloadPath("downloads/ev.sac"), "earlier file");
    harness.Start("https://" + server.host() + "/ev.sac", true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_EQ(harness.surface.text(258), "Secure Connection Error");
    EXPECT_EQ(ReadFile(harness.downloadPath("downloads/ev.sac")), "earlier file");
    EXPECT_TRUE(harness.hiddenFiles().empty());
}

// A name with two addresses: the first refuses (nothing listens on ::1 at
// the port) or never answers (a full queue on 127.0.0.2); the next is tried
// and the file comes.
TEST(HttpTransfer, EveryAddressOfANameIsTriedInTurn) {
    ScriptedHttpServer server(HttpScript{{{Ok("second address")}}});
    peers::BlockedListener silent("127.0.0.2", server.port());
    for (const char* first : {"::1", "127.0.0.2"}) {
        TransferHarness harness;
        harness.dialog->connectTimeoutMs = 300;
        harness.dialog->nameLookup = [first](const std::string&) {
            return std::vector<NetAddress>{*ParseAddressLiteral(first),
                                           *ParseAddressLiteral("127.0.0.1")};
        };
        harness.Start("http://two-addresses:" + std::to_string(server.port()) + "/ev.sac", true);
        ASSERT_TRUE(harness.RunToEnd(10000));
        EXPECT_EQ(harness.dialog->m_bFailed, 0) << first << ": " << harness.surface.text(258);
        EXPECT_EQ(ReadFile(harness.downloadPath("downloads/ev.sac")), "second address");
    }
    TransferHarness none;
    none.dialog->connectTimeoutMs = 300;
    none.dialog->nameLookup = [](const std::string&) {
        return std::vector<NetAddress>{*ParseAddressLiteral("127.0.0.2")};
    };
    none.Start("http://silent:" + std::to_string(server.port()) + "/ev.sac", true);
    ASSERT_TRUE(none.RunToEnd(10000));
    EXPECT_EQ(none.surface.text(258), "Can't connect to server");
}

// Through an HTTP proxy: the whole URL on the GET line (ftp:// ones too),
// the proxy URL's user:password as Proxy-Authorization, a refusal told as
// such, and a proxy of another kind refused by its name.
TEST(HttpProxy, RequestsGoThroughTheProxyTheResolverNames) {
    peers::RecordingProxy proxy(Ok("through the proxy"), "Basic YW5hOnM6Y3JldA==");
    std::string authorized = "http://ana:s%3Acret@127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        std::string url, proxyUrl, requestLine, error;
    };
    const Case cases[] = {
        {"http://www.orvane.net/quakes/a.evt", authorized,
         "GET http://www.orvane.net/quakes/a.evt HTTP/1.1", ""},
        {"ftp://ftp.orvane.net:2121/quakes/b.evt", authorized,
         "GET ftp://ftp.orvane.net:2121/quakes/b.evt HTTP/1.1", ""},
        {"http://www.orvane.net/quakes/c.evt", proxy.url(),
         "GET http://www.orvane.net/quakes/c.evt HTTP/1.1",
         "Proxy Refused: 407 Proxy Authentication Required"},
        {"http://www.orvane.net/quakes/d.evt", "socks5://127.0.0.1:1080", "",
         "Proxy Error: a socks5 proxy cannot be used"},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        TransferHarness harness;
        std::vector<std::string> asked;
        harness.dialog->proxyLookup = [&asked, &c](const std::string& url) {
            asked.push_back(url);
            return std::vector<std::string>{c.proxyUrl};
        };
        harness.Start(c.url, !c.url.starts_with("ftp:"));
        ASSERT_TRUE(harness.RunToEnd(10000));
        EXPECT_EQ(asked, std::vector<std::string>{c.url});
        auto requests = proxy.requests();
        if (c.requestLine.empty()) {
            EXPECT_EQ(requests.size(), seen) << "nothing bypasses the proxy";
        } else {
            ASSERT_EQ(requests.size(), ++seen) << c.url;
            EXPECT_EQ(RequestLine(requests.back()), c.requestLine);
            bool withCredentials = c.proxyUrl == authorized;
            EXPECT_EQ(requests.back().find("\r\nProxy-Authorization: Basic YW5hOnM6Y3JldA==\r\n") !=
                          std::string::npos,
                      withCredentials);
        }
        if (c.error.empty()) {
            EXPECT_EQ(harness.dialog->m_bFailed, 0) << harness.surface.text(258);
            EXPECT_EQ(ReadFile(harness.dialog->m_szLocalPath), "through the proxy");
        } else {
            EXPECT_EQ(harness.surface.text(258), c.error);
            EXPECT_TRUE(harness.hiddenFiles().empty());
        }
    }
}

TEST(HttpTransfer, HostNamesAreLookedUp) {
    std::string body = "by name" + std::string(300, '.');
    ScriptedHttpServer server(HttpScript{{{Ok(body)}}});
    TransferHarness harness;
    std::vector<std::string> looked;
    harness.dialog->nameLookup = [&looked](const std::string& name) {
        looked.push_back(name);
        return SystemNameLookup("127.0.0.1");
    };
    harness.Start("http://event-host:" + std::to_string(server.port()) + "/ev.sac", true);
    ASSERT_TRUE(harness.RunToEnd(10000));
    EXPECT_EQ(looked, std::vector<std::string>{"event-host"});
    EXPECT_EQ(harness.dialog->m_bFailed, 0);
    EXPECT_EQ(ReadFile(harness.dialog->m_szLocalPath), body);
    EXPECT_NE(server.requests().at(0).find("Host: event-host:"), std::string::npos);
}

TEST(HttpTransfer, AnUnwritableFolderFailsTheStart) {
    TransferHarness harness;
    harness.app.m_szDownloadDir = harness.downloadPath("missing/");
    harness.Start("http://127.0.0.1:1/ev.sac", true);
    EXPECT_EQ(
        harness.surface.text(258),
        "Error: Can't open " + harness.downloadPath("missing/ev.sac") + " file for writting.");
    EXPECT_EQ(harness.dialog->m_bFailed, 1);
    EXPECT_EQ(harness.dialog->m_bBusy, 0);
}

}  // namespace
}  // namespace orvane::testing

namespace orvane::testing {
namespace {

using peers::HttpScript;
using peers::ScriptedHttpServer;
using peers::ServedFile;

struct ResumeCase {
    explicit ResumeCase(ServedFile file, int retries = 3)
        : server(HttpScript{{}, false, false, {}, {}, std::move(file)}, 30, 8) {
        harness.dialog->retries = retries;
        harness.dialog->retryWaitsMs = {5, 10, 20};
        harness.Start("http://" + server.host() + "/quakes/ev.sac", true);
    }
    bool Ended() { return harness.RunToEnd(20000); }
    std::string Saved() { return ReadFile(harness.downloadPath("downloads/ev.sac")); }
    TransferHarness harness;
    ScriptedHttpServer server;
};

// A connection reset at any point of the body is continued from the bytes
// already written, with Range and If-Range, and the file is byte-exact. With the validator gone the
// same total is the proof.
TEST(HttpResume, ACutAnywhereInTheBodyIsContinuedByteExact) {
    std::string body = PatternBytes(50000);
    for (long long cut : {1LL, 1000LL, 16384LL, 33333LL, 49999LL}) {
        for (std::string etag : {std::string("\"v1\""), std::string()}) {
            ResumeCase c({body, etag, "", {cut, cut + 7000}});
            ASSERT_TRUE(c.Ended()) << cut;
            EXPECT_EQ(c.harness.dialog->m_bFailed, 0) << cut << c.harness.surface.text(258);
            EXPECT_EQ(c.Saved(), body) << cut;
            auto requests = c.server.requests();
            ASSERT_GE(requests.size(), 2u) << cut;
            EXPECT_NE(requests[1].find("\r\nRange: bytes=" + std::to_string(cut) + "-\r\n"),
                      std::string::npos)
                << requests[1];
            EXPECT_EQ(requests[1].find("If-Range: \"v1\"") != std::string::npos, !etag.empty());
        }
    }
}

// A server that ignores Range sends the whole file again, which replaces
// the partial one; a file that changed (new ETag, new size) is fetched
// whole, never spliced; with no tries left the cut fails and nothing stays.
TEST(HttpResume, NoRangeOrAChangedFileStartsAgainAndNothingIsSpliced) {
    std::string body = PatternBytes(30000);
    ResumeCase ignoring({body, "\"v1\"", "", {12000}, true});
    ASSERT_TRUE(ignoring.Ended());
    EXPECT_EQ(ignoring.harness.dialog->m_bFailed, 0);
    EXPECT_EQ(ignoring.Saved(), body);

    std::string changed = PatternBytes(31000).substr(1000);
    ResumeCase newer({body, "\"v1\"", "", {12000}, false, changed});
    ASSERT_TRUE(newer.Ended());
    EXPECT_EQ(newer.harness.dialog->m_bFailed, 0) << newer.harness.surface.text(258);
    EXPECT_EQ(newer.Saved(), changed);

    // Each try after the first brings nothing new: the tries run out.
    ResumeCase exhausted({body, "\"v1\"", "", {100, 100, 100, 100}});
    ASSERT_TRUE(exhausted.Ended());
    EXPECT_EQ(exhausted.harness.dialog->m_bFailed, 1);
    EXPECT_EQ(exhausted.harness.surface.text(258), "Read Error");
    EXPECT_EQ(exhausted.server.requests().size(), 4u);
    EXPECT_TRUE(exhausted.harness.hiddenFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(exhausted.harness.downloadPath("downloads/ev.sac")));

    ResumeCase none({body, "\"v1\"", "", {100}}, 0);
    ASSERT_TRUE(none.Ended());
    EXPECT_EQ(none.harness.dialog->m_bFailed, 1);
    EXPECT_EQ(none.server.requests().size(), 1u);
}

// Cancel during the wait between tries ends the transfer at once.
TEST(HttpResume, CancelDuringTheWaitBetweenTriesIsImmediate) {
    // The try after the first cut comes at once; the second cut brings
    // nothing new and the wait begins.
    ServedFile file{PatternBytes(20000), "\"v1\"", "", {5000, 5000}};
    ScriptedHttpServer server(HttpScript{{}, false, false, {}, {}, file}, 30, 8);
    TransferHarness harness;
    harness.dialog->retryWaitsMs = {60000};
    harness.Start("http://" + server.host() + "/quakes/ev.sac", true);
    ASSERT_TRUE(harness.RunUntil(
        [&] { return harness.surface.text(258).starts_with("Connection lost at"); }, 10000));
    EXPECT_EQ(harness.surface.text(258),
              "Connection lost at 5.0 of 20.0 kB; resuming (try 3 of 4)...");
    EXPECT_LT(harness.CancelTimed(), 350.0);
    EXPECT_EQ(harness.dialog->m_szError.get(), "Canceled");
    EXPECT_TRUE(harness.hiddenFiles().empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

// A cut at any byte of the answer, in its header, in a chunk's size line or
// in the body, reset or closed in order, in the first try or in a resumed
// one: the next try continues (or starts again) and the file is exact.
TEST(HttpResume, CutsInHeadersChunkLinesAndBodiesAreAllMended) {
    std::string body = PatternBytes(3500);
    for (bool chunked : {false, true}) {
        for (long long at = 1; at < 400; at += chunked ? 11 : 13) {
            for (long long later : {-1LL, at / 2 + 1}) {
                ServedFile file{body, "\"v1\"", "", {}};
                file.chunked = chunked;
                file.wireCutAt = {at, later};
                file.cutInOrder = at % 2 == 0;
                ResumeCase c(file);
                ASSERT_TRUE(c.Ended()) << at;
                EXPECT_EQ(c.harness.dialog->m_bFailed, 0)
                    << "cut at " << at << " then " << later << " chunked " << chunked << ": "
                    << c.harness.surface.text(258);
                EXPECT_TRUE(c.Saved() == body) << at << " chunked " << chunked;
                EXPECT_TRUE(c.harness.hiddenFiles().empty());
            }
        }
    }
}

// Tries whose connection fails before any byte count as tries: the next
// one follows, and once all are used the download fails with nothing left.
TEST(HttpResume, AFailedReconnectIsATryAndTheTriesEnd) {
    std::string body = PatternBytes(40000);
    ResumeCase back({body, "\"v1\"", "", {10000, 0, 0}});
    ASSERT_TRUE(back.Ended());
    EXPECT_EQ(back.harness.dialog->m_bFailed, 0) << back.harness.surface.text(258);
    EXPECT_TRUE(back.Saved() == body);
    auto requests = back.server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[3].find("\r\nRange: bytes=10000-\r\n"), std::string::npos);

    ServedFile gone{body, "\"v1\"", "", {}};
    gone.wireCutAt = {20000, 0, 0, 0};
    ResumeCase never(gone);
    ASSERT_TRUE(never.Ended());
    EXPECT_EQ(never.harness.dialog->m_bFailed, 1);
    EXPECT_EQ(never.server.requests().size(), 4u);
    EXPECT_TRUE(never.harness.hiddenFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(never.harness.downloadPath("downloads/ev.sac")));

    // No server at all on the later tries: a connect that fails is a try
    // too, and the last failure says so.
    ServedFile once{body, "\"v1\"", "", {15000}};
    ScriptedHttpServer first(HttpScript{{}, false, false, {}, {}, once}, 30, 8);
    TransferHarness harness;
    auto address = ParseAddressLiteral("127.0.0.1");
    ASSERT_TRUE(address);
    std::atomic<int> lookups{0};
    harness.dialog->nameLookup = [&](const std::string&) {
        return ++lookups == 1 ? std::vector<NetAddress>{*address} : std::vector<NetAddress>{};
    };
    harness.Start("http://quakes.test:" + std::to_string(first.port()) + "/quakes/ev.sac", true);
    ASSERT_TRUE(harness.RunToEnd(20000));
    EXPECT_EQ(harness.dialog->m_bFailed, 1);
    EXPECT_EQ(harness.surface.text(258), "Can't connect to server");
    // The try after the cut at once, then two more after their waits.
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_TRUE(harness.hiddenFiles().empty());
}

// A server silent past the bound (here 300 ms) in each try: the tries
// continue the file and the last failure says why. A TLS handshake that
// goes silent ends by the same bound.
TEST(HttpResume, ASilentServerIsALostConnection) {
    std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n";
    HttpScript script{{{header + PatternBytes(9000).substr(0, 3000)}}, true};
    ScriptedHttpServer server(script, 30, 8);
    TransferHarness harness;
    harness.dialog->retries = 2;
    harness.dialog->silenceLimitMs = 300;
    auto start = std::chrono::steady_clock::now();
    harness.Start("http://" + server.host() + "/quakes/ev.sac", true);
    ASSERT_TRUE(harness.RunToEnd(20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(harness.dialog->m_bFailed, 1);
    EXPECT_EQ(harness.surface.text(258), "Connection Timed Out: nothing from the server for 0.3 s");
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(harness.hiddenFiles().empty());

    // Silent in the TLS handshake (the greeting taken, no answer): the same
    // bound ends it, with the same words.
    ScriptedHttpServer mute(HttpScript{{}, true}, 30, 8);
    TransferHarness secure;
    secure.dialog->silenceLimitMs = 300;
    secure.Start("https://" + mute.host() + "/quakes/ev.sac", true);
    ASSERT_TRUE(secure.RunToEnd(20000));
    EXPECT_EQ(secure.dialog->m_bFailed, 1);
    EXPECT_EQ(secure.surface.text(258), "Connection Timed Out: nothing from the server for 0.3 s");
    EXPECT_TRUE(secure.hiddenFiles().empty());
}

// -c: a local file continues only with a 206 from where it ends to the end
// of a longer file that names itself with a validator; any other answer is
// refused and the local file stays as it was.
TEST(HttpResume, ContinueALocalFileOnlyWhenTheServerProvesIt) {
    std::string body = PatternBytes(30000), local = body.substr(0, 12000);
    struct Case {
        const char* name;
        ServedFile file;
        std::string local;
        bool continued;
    };
    const Case cases[] = {
        {"etag", {body, "\"v1\"", "", {20000}}, local, true},
        {"last modified", {body, "", "Tue, 01 Dec 2026 10:00:00 GMT", {}}, local, true},
        {"no validator", {body, "", "", {}}, local, false},
        {"range ignored", {body, "\"v1\"", "", {}, true}, local, false},
        {"already whole", {body, "\"v1\"", "", {}}, body, false},
    };
    for (const Case& c : cases) {
        TransferHarness harness;
        ScriptedHttpServer server(HttpScript{{}, false, false, {}, {}, c.file}, 30, 8);
        WriteFile(harness.downloadPath("downloads/ev.sac"), c.local);
        harness.dialog->m_bContinueLocal = true;
        harness.Start("http://" + server.host() + "/quakes/ev.sac", true);
        ASSERT_TRUE(harness.RunToEnd(20000)) << c.name;
        EXPECT_TRUE(harness.hiddenFiles().empty()) << c.name;
        std::string saved = ReadFile(harness.downloadPath("downloads/ev.sac"));
        auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(requests[0].find("\r\nRange: bytes=" + std::to_string(c.local.size()) + "-"),
                  std::string::npos)
            << c.name;
        if (c.continued) {
            EXPECT_EQ(harness.dialog->m_bFailed, 0) << c.name << harness.surface.text(258);
            EXPECT_TRUE(saved == body) << c.name;
            continue;
        }
        EXPECT_EQ(harness.dialog->m_bFailed, 1) << c.name;
        EXPECT_EQ(harness.surface.text(258), kContinueRefusal) << c.name;
        EXPECT_TRUE(saved == c.local) << c.name;
        EXPECT_EQ(requests.size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace orvane::testing
