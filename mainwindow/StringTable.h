#pragma once

#include <QString>

/// The text of string resource `id`; empty when the table has no such string.
QString ResourceString(int id);
