// SPDX-License-Identifier: Apache-2.0
// The support bundle's removal of secrets: the device password of the setting and the default,
// its Base64 login and the archive password go wherever they stand, also next to each other and
// inside one another; nothing else is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/posix/support_bundle.h"
#include "web/requests.h"

namespace {

TEST(SupportBundle, SecretsAreRemovedWhereverTheyStand) {
    ::setenv("FLASHMOOR_DEVICE_PASSWORD", "Pine-Vole-5531", 1);
    ::setenv("FLASHMOOR_ARCHIVE_PASSWORD", "Vole", 1);
    const auto secrets = frontend::Secrets();
    const std::string login = EncodeBase64("admin:Pine-Vole-5531");
    const std::string text = "Authorization: Basic " + login +
                             "\r\npw=Pine-Vole-5531Pine-Vole-5531 " + "default tulipcat " +
                             EncodeBase64("admin:tulipcat") +
                             " archive mixtures:59317460 Vole; the rest stays";
    const std::string shown = frontend::WithoutSecrets(text, secrets);
    for (const std::string& s :
         {std::string("Pine-Vole-5531"), login, std::string("tulipcat"), std::string("Vole"),
          std::string("mixtures:59317460"), EncodeBase64("admin:tulipcat")}) {
        EXPECT_EQ(shown.find(s), std::string::npos) << s << " in " << shown;
    }
    EXPECT_EQ(shown,
              "Authorization: Basic [removed]\r\npw=[removed][removed] default [removed] "
              "[removed] archive [removed] [removed]; the rest stays");
    ::unsetenv("FLASHMOOR_DEVICE_PASSWORD");
    ::unsetenv("FLASHMOOR_ARCHIVE_PASSWORD");
}

}  // namespace
