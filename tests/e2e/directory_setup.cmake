# LOCALPO and MBXPREP as processes.
