#pragma once
// Named tickets the user saved ("保存为预设…"), kept with the remembered choices in the settings file.

#include "engine/batch/print_ticket.h"

#include <QString>
#include <QStringList>
#include <optional>

QStringList TicketPresetNames();
// Nothing for a name not saved, or one whose entry does not read as a ticket.
std::optional<PrintTicket> LoadTicketPreset(const QString& name);
// Replaces a preset of that name; false when the settings could not be written.
bool SaveTicketPreset(const QString& name, const PrintTicket& ticket);
