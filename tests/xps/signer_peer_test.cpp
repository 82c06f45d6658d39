// Certificate summaries of openssl-made certificates against what
// `openssl x509` says about them: version, signature algorithm, common names
// of issuer and subject, validity.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "io/XGE_UriSource.h"
#include "sign/Signer.h"

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// The value after "<key>" on the first line of `text` that starts with it.
std::string Field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.rfind(key, 0) == 0) return Trim(line.substr(key.size()));
    }
    return "";
}

// The CN of one name printed one component per line; "" when it has none.
std::string CommonName(const std::string& der, const char* which) {
    const std::string out =
        certs::Shell("openssl x509 -inform DER -in '" + der + "' -noout -" + which + " -nameopt sep_multiline,utf8");
    return Field(out, "CN=");
}

std::string Iso(const struct tm& t) {
    char b[80];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return b;
}

TEST(CertificatePeer, SummariesMatchOpenssl) {
    certs::Folder folder;
    ASSERT_EQ(folder.Error(), "");
    std::vector<std::string> names = {"leaf"};
    for (const certs::Spec& s : certs::Specs()) names.push_back(s.name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string der = folder.Der(name);
        std::vector<uint8_t> bytes = folder.Bytes(name);
        Memory_UriSource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
        std::unique_ptr<XpsCertificateInfo> info(ParseCertData(&source));
        ASSERT_TRUE(info);

        const std::string text = certs::Shell("openssl x509 -inform DER -in '" + der + "' -noout -text");
        // "Version: 3 (0x2)"
        EXPECT_EQ(std::to_string(info->version), Field(text, "Version:").substr(0, 1));

        // Seven-arc algorithms are reported; openssl names them.
        const std::string algorithm = Field(text, "Signature Algorithm:");
        std::string dotted;
        for (unsigned int arc : info->signatureAlgorithm) dotted += (dotted.empty() ? "" : ".") + std::to_string(arc);
        if (info->signatureAlgorithm[0]) {
            const std::string named = certs::Shell("openssl asn1parse -genstr OID:" + dotted);
            EXPECT_EQ(Trim(named.substr(named.rfind(':') + 1)), algorithm) << dotted;
        } else {
            // ecdsa-with-SHA1 has six arcs.
            EXPECT_EQ(algorithm, "ecdsa-with-SHA1");
        }

        EXPECT_EQ(info->issuerName ? info->issuerName : "", CommonName(der, "issuer"));
        EXPECT_EQ(info->subjectName ? info->subjectName : "", CommonName(der, "subject"));

        const std::string dates =
            certs::Shell("openssl x509 -inform DER -in '" + der + "' -noout -startdate -enddate -dateopt iso_8601");
        ASSERT_TRUE(info->hasNotBefore);
        EXPECT_EQ(Iso(info->notBefore), Field(dates, "notBefore="));
        const std::string notAfter = Field(dates, "notAfter=");
        // A validity past 2049 is a GeneralizedTime, which is not read.
        if (notAfter.substr(0, 4) < "2050") {
            ASSERT_TRUE(info->hasNotAfter);
            EXPECT_EQ(Iso(info->notAfter), notAfter);
        } else {
            EXPECT_FALSE(info->hasNotAfter);
        }
    }
}

}  // namespace
