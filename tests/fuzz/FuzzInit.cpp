// The application object the parsers expect (text codecs, locale, time zones),
// made once before the first input.

#include <QCoreApplication>
#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "corvanta-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Warnings about bad input are expected by the thousand; they only slow the run.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    return 0;
}
