# Sources of the account area.
