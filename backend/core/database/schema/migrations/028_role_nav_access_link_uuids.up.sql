-- Every grant named by its role's name and key, as the stations now name them, in place of
-- the uuid each station drew at random: the grants two stations seeded are then one record,
-- and the removal of one reaches the others. Only values change; a grant already named so
-- is left alone, so a second run changes nothing.
UPDATE role_nav_access
SET uuid = (SELECT nv_link_uuid(r.name || ':' || role_nav_access.nav_key) FROM roles r
            WHERE r.id = role_nav_access.role_id)
WHERE EXISTS (SELECT 1 FROM roles r WHERE r.id = role_nav_access.role_id)
  AND uuid IS NOT (SELECT nv_link_uuid(r.name || ':' || role_nav_access.nav_key) FROM roles r
                   WHERE r.id = role_nav_access.role_id);
