/*
 * Rethrows the exception and catches the most specific type first, so an AppError gives its own
 * description before its std::exception base would give what(); anything unrecognised becomes
 * "unknown error".
 */
#include "core/errors.h"

QString describeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (const char* text) {
        return QString::fromUtf8(text);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
