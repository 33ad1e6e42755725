// The wilayas of Algeria by their official numbers: the 48 of 1984, the ten of 2019
// (49 to 58) and the eleven of 2025 (59 to 69).
export const kWilayas: { code: number; name: string }[] = [
  "Adrar", "Chlef", "Laghouat", "Oum El Bouaghi", "Batna", "Béjaïa", "Biskra", "Béchar",
  "Blida", "Bouira", "Tamanrasset", "Tébessa", "Tlemcen", "Tiaret", "Tizi Ouzou", "Alger",
  "Djelfa", "Jijel", "Sétif", "Saïda", "Skikda", "Sidi Bel Abbès", "Annaba", "Guelma",
  "Constantine", "Médéa", "Mostaganem", "M'Sila", "Mascara", "Ouargla", "Oran", "El Bayadh",
  "Illizi", "Bordj Bou Arréridj", "Boumerdès", "El Tarf", "Tindouf", "Tissemsilt", "El Oued",
  "Khenchela", "Souk Ahras", "Tipaza", "Mila", "Aïn Defla", "Naâma", "Aïn Témouchent",
  "Ghardaïa", "Relizane", "Timimoun", "Bordj Badji Mokhtar", "Ouled Djellal", "Béni Abbès",
  "In Salah", "In Guezzam", "Touggourt", "Djanet", "El M'Ghair", "El Meniaa", "Aflou",
  "El Abiodh Sidi Cheikh", "El Aricha", "El Kantara", "Barika", "Bou Saâda", "Bir El Ater",
  "Ksar El Boukhari", "Ksar Chellala", "Aïn Oussara", "Messaad",
].map((name, i) => ({ code: i + 1, name }));
