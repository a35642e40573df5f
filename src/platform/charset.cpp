#include "platform/charset.h"

#include <iconv.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace orvan::platform {
namespace {

using TStatus = TConversion::TStatus;

/// Transliteration takes its tables from the thread's locale, and the "C" locale has only "?".
class TTransliterationScope {
public:
    TTransliterationScope() : Previous(uselocale(Utf8Locale())) {}
    ~TTransliterationScope() { uselocale(Previous); }
    TTransliterationScope(const TTransliterationScope&) = delete;
    TTransliterationScope& operator=(const TTransliterationScope&) = delete;

private:
    /// Null where it is not installed, which leaves the thread's locale as it is.
    static locale_t Utf8Locale() {
        static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return locale;
    }

    const locale_t Previous;
};

class TConverter {
public:
    TConverter(const std::string& target, const std::string& source) {
        const std::lock_guard lock(ModuleMutex);
        Descriptor = iconv_open(target.c_str(), source.c_str());
    }

    ~TConverter() {
        const std::lock_guard lock(ModuleMutex);
        if (IsOpen())
            iconv_close(Descriptor);
    }

    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool IsOpen() const { return Descriptor != reinterpret_cast<iconv_t>(-1); }

    /// Moves a piece of the input to the output and returns the error number, or 0 when all is converted. Without
    /// input, it writes what the converter still holds back.
    int Step(std::string_view& input, std::string& output) {
        std::array<char, 4096> buffer;
        char* in = input.empty() ? nullptr : const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const int error = iconv(Descriptor, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ? errno : 0;
        input.remove_prefix(input.size() - inLeft);
        output.append(buffer.data(), out);
        return error;
    }

private:
    // The C library loads and unloads its code pages under a lock that ThreadSanitizer cannot see.
    static inline std::mutex ModuleMutex;

    iconv_t Descriptor;
};

}  // namespace

TConversion ConvertCharset(std::string_view text, std::string_view target, std::string_view source,
                           bool transliterate) {
    const TTransliterationScope scope;
    TConverter converter(std::string(target) + (transliterate ? "//TRANSLIT//IGNORE" : "//IGNORE"),
                         std::string(source));
    if (!converter.IsOpen())
        return {.Status = TStatus::UnknownEncoding};

    TConversion result;
    while (!text.empty()) {
        const size_t before = text.size();
        const int error = converter.Step(text, result.Text);
        if (error == EINVAL)
            return {.Status = TStatus::IncompleteInput};
        if (error != 0 && error != E2BIG && error != EILSEQ)
            return {.Status = TStatus::Failed, .ErrorNumber = error};
        // With "//IGNORE", EILSEQ mostly reports what was dropped already. Only a converter that is stuck needs help.
        if (error == EILSEQ && text.size() == before)
            text.remove_prefix(1);
    }
    converter.Step(text, result.Text);
    return result;
}

}  // namespace orvan::platform
