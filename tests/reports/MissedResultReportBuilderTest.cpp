#include "reports/MissedResultReportBuilder.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace loftwing {
namespace {

namespace Builder = MissedResultReportBuilder;

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(MissedResultReportBuilder, RedactsLinksAndLikelyCodes) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"six-digit code", "123456", "[code removed]"},
        {"hyphenated code, hyphens included", "Use 1234-5678-90 now", "Use [code removed] now"},
        {"code of four with letters", "ref AB12.", "ref [code removed]."},
        {"eight-letter word kept", "Password reminder", "Password reminder"},
        {"eleven letters and digits kept", "Order A1B2C3D4E5F kept", "Order A1B2C3D4E5F kept"},
        {"twelve with a hyphen counts eleven, kept", "A1B2C3-D4E5F", "A1B2C3-D4E5F"},
        {"three digits kept", "in 123 min", "in 123 min"},
        {"link followed by words", "See https://example.com/login?t=abc then sign in",
         "See [link removed] then sign in"},
        {"upper-case scheme", "Open HTTPS://Example.com/Magic now", "Open [link removed] now"},
        {"link ends at a quote or bracket", "<https://a.example/x>'s \"http://b.example\"",
         "<[link removed]>'s \"[link removed]\""},
        {"scheme alone is no link", "https:// is what they sent", "https:// is what they sent"},
        {"code exposed by link removal", "ab12https://x.example", "[code removed][link removed]"},
        {"runs lined up anew by a replacement", "5xa--root--------m----m--4a",
         "[code removed]--------[code removed]"},
        {"word characters around a run keep it whole", "caf\u00e91234", "caf\u00e91234"},
        {"redacted text is collapsed", "  code\t\t998877\n\nthanks  ",
         "code [code removed] thanks"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Builder::redactedText(row.text, 800), row.expected);
    }
}

TEST(MissedResultReportBuilder, CollapsesAndCutsInUserPerceivedCharacters) {
    const std::string accented = "e\u0301";  // one character, two code points
    struct Row {
        const char* name;
        std::string text;
        int limit;
        std::string expected;
    };
    const Row rows[] = {
        {"lines, tabs and runs of spaces", "first line\n\tsecond   line\r\nthird", 100,
         "first line second line third"},
        {"Unicode spaces and separators", "a\u00a0b\u2028c\u3000d\u0085e", 100, "a b c d e"},
        {"only white space", " \t\n ", 100, ""},
        {"cut after collapsing", "ab   cd", 4, "ab c"},
        {"combining marks stay with their letter", repeated(accented, 5), 3, repeated(accented, 3)},
        {"zero limit", "text", 0, ""},
        {"negative limit", "text", -5, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Builder::collapsedText(row.text, row.limit), row.expected);
    }
}

TEST(MissedResultReportBuilder, NormalizesOnlyUsableWebAddresses) {
    const std::string longPath = "https://example.com/" + repeated("a", 300);
    struct Row {
        const char* name;
        std::string site;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"only spaces", "   ", std::nullopt},
        {"plain domain gets https", "example.com", "https://example.com"},
        {"domain and path, trimmed", "\t login.example.com/sign-in \n",
         "https://login.example.com/sign-in"},
        {"query, fragment and port removed",
         "https://login.example.com:8443/sign-in?next=/home#top",
         "https://login.example.com/sign-in"},
        {"http kept", "http://example.com/a", "http://example.com/a"},
        {"scheme case ignored", "HTTPS://Example.com/a", "https://Example.com/a"},
        {"user and password refused", "https://user:secret@example.com", std::nullopt},
        {"ftp refused", "ftp://example.com", std::nullopt},
        {"words are no address", "not a website", std::nullopt},
        {"no host", "https:///path", std::nullopt},
        {"cut to 240", longPath, longPath.substr(0, 240)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Builder::normalizedSiteAddress(row.site), row.expected);
    }
}

TEST(MissedResultReportBuilder, BuildsTheReportWithItsFallbacks) {
    const Timestamp arrival{
        std::chrono::milliseconds{1'796'560'057'750}};  // 2026-12-06T12:27:37.75Z
    const ConnectedAccount outlook{"m1", MailProvider::microsoft, "  ana@outlook.example ", "Ana"};
    const ConnectedAccount gmail{"g1", MailProvider::google, "ben@gmail.example", std::nullopt};
    struct Row {
        const char* name;
        MissedResultReportDraft draft;
        MissedResultDiagnostics diagnostics;
        std::string expectedEntries;
        std::string expectedDiagnostics;
    };
    const Row rows[] = {
        {"everything supplied",
         {"login.example.com/verify?x=1", MissedResultKind::signInCode, outlook,
          "no-reply@example.com", "Your code 481-516", arrival, "It never\ncame."},
         {"1.4 (88)", "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64", true, 2, true, true},
         "Site: https://login.example.com/verify\n"
         "Expected result: Sign-in code\n"
         "Mailbox: ana@outlook.example (Outlook or Hotmail)\n"
         "Sender: no-reply@example.com\n"
         "Subject: Your code [code removed]\n"
         "Email arrival: 2026-12-06T12:27:37Z\n"
         "Notes: It never came.",
         "Zevirudi: 1.4 (88)\n"
         "Linux: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\n"
         "Chrome connection: Installed\n"
         "Connected inboxes: 2\n"
         "Gmail support: Configured\n"
         "Outlook support: Configured"},
        {"nothing usable",
         {" \n ", MissedResultKind::unsure, std::nullopt, " ", "\t", arrival, "  "},
         {"", "", false, -3, false, false},
         "Site: Not supplied\n"
         "Expected result: Not sure\n"
         "Mailbox: Not sure\n"
         "Sender: Not supplied\n"
         "Subject: Not supplied\n"
         "Email arrival: 2026-12-06T12:27:37Z\n"
         "Notes: None",
         "Zevirudi: \n"
         "Linux: \n"
         "Chrome connection: Not installed\n"
         "Connected inboxes: 0\n"
         "Gmail support: Not configured\n"
         "Outlook support: Not configured"},
        {"Gmail mailbox, sender kept as typed, only a link in the subject",
         {"ftp://files.example", MissedResultKind::passwordReset, gmail, "Codes 123456",
          "https://example.com/reset", arrival, ""},
         {"Development build", "Linux", false, 1, true, false},
         "Site: Not supplied\n"
         "Expected result: Password-reset result\n"
         "Mailbox: ben@gmail.example (Gmail)\n"
         "Sender: Codes 123456\n"
         "Subject: [link removed]\n"
         "Email arrival: 2026-12-06T12:27:37Z\n"
         "Notes: None",
         "Zevirudi: Development build\n"
         "Linux: Linux\n"
         "Chrome connection: Not installed\n"
         "Connected inboxes: 1\n"
         "Gmail support: Configured\n"
         "Outlook support: Not configured"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Builder::make(row.draft, row.diagnostics),
                  "Zevirudi missed-result report\n\n" + row.expectedEntries + "\n\nDiagnostics\n" +
                      row.expectedDiagnostics +
                      "\n\nPrivacy: Zevirudi removed full web links and likely one-time codes "
                      "from the subject and notes. OAuth tokens and email bodies are never "
                      "included. Review this report before sharing it.");
    }
}

// Redaction comes first, so a code near the limit is replaced instead of surviving half-cut, and
// the limits count user-perceived characters, not bytes.
TEST(MissedResultReportBuilder, CutsFieldsAfterRedactionToTheirLimits) {
    const std::string accented = "e\u0301";
    const auto field = [](const std::string& report, std::string_view label) {
        const auto start = report.find(label);
        return report.substr(start + label.size(), report.find('\n', start) - start - label.size());
    };
    MissedResultReportDraft draft{
        "example.com",
        MissedResultKind::signInLink,
        ConnectedAccount{"g", MailProvider::google, repeated(accented, 200), std::nullopt},
        repeated(accented, 200),
        repeated(accented, 235) + " 123456",
        Timestamp{},
        repeated(accented, 790) + " 123456789"};
    const MissedResultDiagnostics diagnostics{
        repeated("v", 100), repeated(accented, 150), true, 1, true, true};
    const std::string report = Builder::make(draft, diagnostics);

    EXPECT_EQ(field(report, "Notes: "), repeated(accented, 790) + " [code rem");
    EXPECT_EQ(field(report, "Subject: "), repeated(accented, 235) + " [cod");
    EXPECT_EQ(field(report, "Sender: "), repeated(accented, 180));
    EXPECT_EQ(field(report, "Mailbox: "), repeated(accented, 160) + " (Gmail)");
    EXPECT_EQ(field(report, "Zevirudi: "), repeated("v", 80));
    EXPECT_EQ(field(report, "Linux: "), repeated(accented, 120));
}

}  // namespace
}  // namespace loftwing
