#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <unistd.h>

namespace tovi::test {

// Sets the process's C locale to German (a comma before the decimals) for the life of the
// object, as gtk_init does from LANG=de_DE.UTF-8. The machine need not have it installed:
// it is compiled from the source definitions into a folder of the test's own.
class CommaDecimalLocale {
public:
    CommaDecimalLocale()
        : m_folder(std::filesystem::temp_directory_path() / fmt::format("tovi-locale-{}", ::getpid()))
    {
        std::filesystem::create_directories(m_folder);
        auto const command = fmt::format("localedef -i de_DE -f UTF-8 '{}/de_DE.UTF-8' >/dev/null 2>&1",
                                         m_folder.string());
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(m_folder / "de_DE.UTF-8" / "LC_NUMERIC"))
            return;
        ::setenv("LOCPATH", m_folder.c_str(), 1);
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale()
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CommaDecimalLocale(CommaDecimalLocale const&) = delete;
    CommaDecimalLocale& operator=(CommaDecimalLocale const&) = delete;

    // False when the locale could not be made (no localedef or no source definitions).
    bool active() const { return m_active; }

private:
    std::filesystem::path m_folder;
    bool m_active { false };
};

}
