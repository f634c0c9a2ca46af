/*
 * Checks the autostart registration as a desktop file on disk: enabling writes it, disabling
 * removes it, and the query judges its content as well as its presence. The quoting of the program
 * path for the Exec line is tested by itself.
 */
#include "platform/linux/autostart.hpp"

#include <gtest/gtest.h>

#include "files.hpp"

namespace quivo::platform {
namespace {

TEST(XdgAutostart, EnableQueryDisable) {
  fixtures::TempDir dir;
  const auto entry = dir / "config/autostart/com.pemrow.quivo.desktop";
  const XdgAutostart autostart(entry, "/opt/quivo/bin/quivo");

  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable().ok());  // nothing to remove

  ASSERT_TRUE(autostart.enable().ok());  // creates the autostart folder
  EXPECT_EQ(autostart.is_enabled(), true);
  const auto text = fixtures::read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/opt/quivo/bin/quivo\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(XdgAutostart, AnEntryMarkedHiddenIsNotARegistration) {
  fixtures::TempDir dir;
  const auto entry = dir / "com.pemrow.quivo.desktop";
  const XdgAutostart autostart(entry, "quivo");
  fixtures::write_file(entry, "[Desktop Entry]\nType=Application\nExec=quivo\nHidden=true\n");
  EXPECT_EQ(autostart.is_enabled(), false);
  fixtures::write_file(entry, "[Desktop Entry]\nExec=quivo\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_EQ(autostart.is_enabled(), false);
  // Hidden=true stands in another group here, so it does not switch the entry off.
  fixtures::write_file(entry, "[Desktop Entry]\nExec=quivo\n[Desktop Action x]\nHidden=true\n");
  EXPECT_EQ(autostart.is_enabled(), true);
}

TEST(XdgAutostart, EnableReportsAFolderThatCannotBeCreated) {
  fixtures::TempDir dir;
  // A plain file in the folder's place blocks its creation even for root, whom permission bits
  // would not stop.
  fixtures::write_file(dir / "autostart", "a file where the folder belongs");
  const XdgAutostart autostart(dir / "autostart/com.pemrow.quivo.desktop", "quivo");
  const auto status = autostart.enable();
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.error().empty());
}

TEST(DesktopExecArgument, QuotesAndEscapes) {
  struct Case {
    const char* program;
    const char* value;
  };
  const Case cases[] = {
      {"/usr/bin/quivo", "/usr/bin/quivo"},
      {"/opt/my apps/quivo", "\"/opt/my apps/quivo\""},
      {"/opt/a\"b$c`d\\e", "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\""},
      {"/opt/100%/quivo", "/opt/100%%/quivo"},
      {"/opt/易跃/quivo", "/opt/易跃/quivo"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.program), c.value) << c.program;
}

}  // namespace
}  // namespace quivo::platform
