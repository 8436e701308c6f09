// The host translator over the compiled Linguist files among the host's resources.
// English needs no file: the keys are the English texts.
#include "host/MultiLang.h"

#include <QFile>
#include <QTranslator>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace Utilities {

namespace {
constexpr const char* kContext = "VoiceOverlay";

QString translationResource(const std::string& language)
{
    return QStringLiteral(":/translations/voiceoverlay_%1.qm").arg(QString::fromStdString(language));
}
} // namespace

struct MultiLang::Impl {
    mutable std::mutex lock;
    std::string language = "en";
    QTranslator* translator = nullptr;  // null while the language has no file
};

MultiLang::MultiLang() : impl(new Impl)
{
    const char* env = std::getenv("ZYN_LANGUAGE");
    if (env && *env)
        setLanguage(env);
}

MultiLang* MultiLang::get(int index)
{
    // One translator whatever the index; never destroyed, like the host's.
    static MultiLang* instance = new MultiLang;
    return instance;
}

std::string MultiLang::trans(const char* key)
{
    if (!key)
        return {};
    std::lock_guard<std::mutex> guard(impl->lock);
    if (impl->translator) {
        const QString text = impl->translator->translate(kContext, key);
        if (!text.isEmpty())
            return text.toStdString();
    }
    return key;
}

bool MultiLang::setLanguage(const std::string& language)
{
    // The language code names a resource: only letters, digits, '_' and '-'.
    if (language.empty() || language.size() > 16)
        return false;
    for (char c : language) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    }
    auto translator = new QTranslator;
    const bool loaded = translator->load(translationResource(language));
    if (!loaded) {
        delete translator;
        if (language != "en")
            return false;
        translator = nullptr;
    }
    std::lock_guard<std::mutex> guard(impl->lock);
    delete impl->translator;
    impl->translator = translator;
    impl->language = language;
    return true;
}

std::string MultiLang::language() const
{
    std::lock_guard<std::mutex> guard(impl->lock);
    return impl->language;
}

} // namespace Utilities
