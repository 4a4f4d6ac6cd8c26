// wsprintfA: the formatted printing of the layer.
//
// Conversions: %d %i %u %x %X %c %s and %% ; 'l' and 'h' are accepted before
// them ('l' is a LONG, 32 bits, as on Windows; 'h' changes nothing). Flags:
// '-' (left-justify), '0' (pad numbers with zeros), '#' (0x before %x).
// Width and precision are digits (no '*'): for %s the precision is the most
// characters taken, for numbers the fewest digits written. A null %s prints
// "(null)". An unknown conversion character is copied as it is. The output,
// terminator included, never exceeds 1024 bytes; the result is the length.
#include <cstdarg>
#include <cstring>

#include "platform/win32/win32_kernel.h"

namespace {

constexpr int kLimit = 1024;

struct Out {
    char* buffer;
    int length = 0;
    void Put(char c) {
        if (length < kLimit - 1) buffer[length++] = c;
    }
    void Repeat(char c, int n) {
        for (int i = 0; i < n; i++) Put(c);
    }
};

struct Field {
    bool left = false, zero = false, alternate = false;
    int width = 0;
    int precision = -1;
};

// Digits of `value` in `base`, most significant first; returns the count.
int Digits(uint32_t value, unsigned base, bool upper, char* digits) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value);
    for (int i = 0; i < n; i++) digits[i] = reversed[n - 1 - i];
    return n;
}

void PutNumber(Out* out, const Field& field, uint32_t magnitude, bool negative, unsigned base, bool upper) {
    char digits[16];
    int count = Digits(magnitude, base, upper, digits);
    if (field.precision == 0 && magnitude == 0) count = 0;
    int zeros = field.precision > count ? field.precision - count : 0;
    const char* prefix = negative ? "-" : (field.alternate && base == 16 && magnitude ? (upper ? "0X" : "0x") : "");
    int prefixLength = (int)strlen(prefix);
    int body = prefixLength + zeros + count;
    int pad = field.width > body ? field.width - body : 0;
    if (field.left) {
        for (int i = 0; i < prefixLength; i++) out->Put(prefix[i]);
        out->Repeat('0', zeros);
        for (int i = 0; i < count; i++) out->Put(digits[i]);
        out->Repeat(' ', pad);
        return;
    }
    bool zeroPad = field.zero && field.precision < 0;
    if (!zeroPad) out->Repeat(' ', pad);
    for (int i = 0; i < prefixLength; i++) out->Put(prefix[i]);
    if (zeroPad) out->Repeat('0', pad);
    out->Repeat('0', zeros);
    for (int i = 0; i < count; i++) out->Put(digits[i]);
}

void PutText(Out* out, const Field& field, const char* text, int length) {
    int pad = field.width > length ? field.width - length : 0;
    if (!field.left) out->Repeat(field.zero ? '0' : ' ', pad);
    for (int i = 0; i < length; i++) out->Put(text[i]);
    if (field.left) out->Repeat(' ', pad);
}

}  // namespace

int wvsprintfA(char* buffer, const char* format, va_list args) {
    Out out{buffer};
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        p++;
        if (*p == '\0') break;
        Field field;
        for (;; p++) {
            if (*p == '-')
                field.left = true;
            else if (*p == '0')
                field.zero = true;
            else if (*p == '#')
                field.alternate = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9') field.width = field.width * 10 + (*p++ - '0');
        if (*p == '.') {
            p++;
            field.precision = 0;
            while (*p >= '0' && *p <= '9') field.precision = field.precision * 10 + (*p++ - '0');
        }
        if (*p == 'l' || *p == 'h') p++;
        if (field.width > kLimit) field.width = kLimit;
        if (field.precision > kLimit) field.precision = kLimit;
        switch (*p) {
        case 'd':
        case 'i': {
            int32_t value = va_arg(args, int32_t);
            uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
            PutNumber(&out, field, magnitude, value < 0, 10, false);
            break;
        }
        case 'u':
            PutNumber(&out, field, va_arg(args, uint32_t), false, 10, false);
            break;
        case 'x':
        case 'X':
            PutNumber(&out, field, va_arg(args, uint32_t), false, 16, *p == 'X');
            break;
        case 'c': {
            char c = (char)va_arg(args, int);
            PutText(&out, field, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            int length = 0;
            while ((field.precision < 0 || length < field.precision) && text[length]) length++;
            PutText(&out, field, text, length);
            break;
        }
        case '\0':
            p--;  // the format ends inside a conversion
            break;
        default:
            out.Put(*p);  // "%%" gives '%'; anything else is copied as well
            break;
        }
    }
    buffer[out.length] = '\0';
    return out.length;
}

int wsprintfA(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = wvsprintfA(buffer, format, args);
    va_end(args);
    return length;
}
