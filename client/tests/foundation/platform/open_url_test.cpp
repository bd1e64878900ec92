/*
 * Checks which strings is_openable_url accepts (only http or https links, in any letter case, with
 * something after the scheme and no spaces or control bytes) and that open_url logs a refused link
 * once.
 */
#include "platform/open_url.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace quellix::platform {
namespace {

TEST(OpenUrl, OnlyWebLinksAreOpened)
{
    for (std::string_view url : { "http://example.com", "https://example.com/a?b=c#d", "HTTPS://EXAMPLE.COM",
             "hTtP://x", "https://example.com/caf\xc3\xa9" }) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(is_openable_url(url));
    }
    // The refused cases cover an empty host, a single slash, other schemes, strings that start
    // like command-line options, a leading space, and spaces or control bytes inside the link.
    for (std::string_view url : { "", "http://", "https://", "http:/x", "ftp://example.com", "file:///etc/passwd",
             "javascript:alert(1)", "mailto:a@b", "--help", "-x http://a", " http://example.com",
             "http://example.com/a b", "http://example.com/\n", "https://a\x7f", "example.com", "httpx://a" }) {
        // PrintToString shows control bytes escaped, so a trace naming the newline or DEL case
        // stays readable.
        SCOPED_TRACE(testing::PrintToString(std::string(url)));
        EXPECT_FALSE(is_openable_url(url));
    }
}

TEST(OpenUrl, ARefusedLinkIsLoggedAndNotOpened)
{
    test::LogCapture log;
    open_url("file:///etc/passwd\n");
    ASSERT_EQ(log.lines().size(), 1u);
    // The newline in the refused link appears in the log as the escape \x0a, not as a line break.
    EXPECT_TRUE(log.lines()[0].ends_with(
        "WARN  quellix::platform] failed to open url file:///etc/passwd\\x0a: only http and https links are opened\n"))
        << log.lines()[0];
}

}
}
