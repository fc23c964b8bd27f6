#pragma once
// Environments: named sets of variables in small YAML files a person writes and keeps in
// version control beside the request files. The file is a mapping of names to texts; a
// secret is never written there, but named instead:
//
//   host: staging.example.com
//   port: 8080
//   password: {env: STAGING_PASSWORD}     # read from the environment when used
//   token: {secret: aria2-token}          # read from the desktop's secret store when used
#include <string>
#include <string_view>

#include "exchange/variables.h"

namespace brevandt {

// The variables of an environment's text; `where` names it in an error ("staging.yaml").
// Raises EVariableError, saying where, for a text that is not such a mapping.
TVariables ParseEnvironment(std::string_view text, const std::string& where);
// The same for a file; raises EInOutError when it cannot be read.
TVariables ReadEnvironment(const std::string& path);

}  // namespace brevandt
