#pragma once
// Steps of config.ini's handling, kept out of its public header.

#include <QString>

namespace kessvane::storage {

QString _conf_path();  // creates the application data directory when missing

}  // namespace kessvane::storage
