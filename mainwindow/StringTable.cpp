#include "StringTable.h"

#include "string_table.h"

QString ResourceString(int id) {
    for (const StringResource& entry : kStringTable)
        if (entry.id == id)
            return QString::fromUtf8(entry.text);
    return {};
}
