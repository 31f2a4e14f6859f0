#pragma once
// Which listed device a stored device name stands for. The same card can be listed under
// another audio system with a name cut short (MME keeps 31 characters) or spelt with other
// spacing and case, so a stored name is matched loosely. Pure functions, any thread.
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

// Lower case, every run of white space one space, none at either end.
QString normalised_device_name(const QString& name);

// Position in `listed` of the first name (in list order) that equals the stored one after
// normalisation, or, when either of the two is at least 20 characters long, that begins the other
// one. An empty stored name matches nothing.
std::optional<qsizetype> match_device(const QStringList& listed, const QString& stored);

}  // namespace quorvel
