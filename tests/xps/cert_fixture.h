#pragma once
// Self-signed X.509 certificates in DER made at test time with the openssl
// command, and a shell helper for asking openssl about them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peer_shell.h"
#include "support/support.h"

namespace certs {

using peer::Shell;

struct Spec {
    const char* name;
    const char* keyArgs;  // openssl req key options
    const char* subject;
    const char* extra;  // further openssl req options
};

// Keys, digests, name forms and a validity that ends past 2049 (GeneralizedTime).
inline const std::vector<Spec>& Specs() {
    static const std::vector<Spec> specs = {
        {"rsa", "-newkey rsa:2048", "/C=DE/O=Test Org/CN=Signer One", "-days 30"},
        {"ec", "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1", "/CN=EC Signer/O=Second", "-days 365 -sha256"},
        {"email", "-newkey rsa:1024", "/O=Other/emailAddress=a@b.example", "-days 20000 -sha1"},
        {"printable", "-newkey rsa:1024", "/C=FR/CN=Printable Name", "-days 2 -sha1 -utf8 -multivalue-rdn"},
    };
    return specs;
}

// A folder holding <name>.der for every spec and leaf.der, removed with the object.
class Folder {
  public:
    Folder() : folder_("xps_certs"), dir_(folder_.path()) {
        for (const Spec& s : Specs()) {
            const std::string cmd = "openssl req -x509 -nodes " + std::string(s.keyArgs) + " -keyout '" + dir_ + "/" +
                                    s.name + ".key' -subj '" + s.subject + "' " + s.extra +
                                    " -outform DER -out '" + Der(s.name) + "' 2>&1";
            bool ok;
            const std::string out = Shell(cmd, &ok);
            if (!ok) error_ += std::string(s.name) + ": " + out;
        }
        // A version 1 certificate whose issuer is the "email" one, which has no common name.
        const std::string leaf = "openssl req -new -nodes -newkey rsa:1024 -keyout '" + dir_ + "/leaf.key' -subj " +
                                 "'/O=Leaf Org/CN=Leaf Person' -out '" + dir_ + "/leaf.csr' 2>&1 && openssl x509 " +
                                 "-req -in '" + dir_ + "/leaf.csr' -CA '" + Der("email") + "' -CAform DER -CAkey '" +
                                 dir_ + "/email.key' -set_serial 4660 -days 10 -sha256 -outform DER -out '" +
                                 Der("leaf") + "' 2>&1";
        bool ok;
        const std::string out = Shell(leaf, &ok);
        if (!ok) error_ += "leaf: " + out;
    }
    const std::string& Error() const { return error_; }
    std::string Der(const std::string& name) const { return dir_ + "/" + name + ".der"; }
    std::vector<uint8_t> Bytes(const std::string& name) const { return support::ReadFile(Der(name)); }

  private:
    support::TempDir folder_;
    std::string dir_;
    std::string error_;
};

}  // namespace certs
